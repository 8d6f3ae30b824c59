/*
 * Declares the one shared object that hands out server addresses, to C++ through getInstance and
 * to QML through the invokable getters. The getters fall into three groups, each resting on one
 * private static helper that supplies the server part of the address. They take no arguments, so
 * request parameters are left to the caller.
 */
#pragma once

#include <QObject>
#include <QString>

// The addresses of the server operations the client calls, built afresh from the current
// configuration at every call, so a profile change applies to the next request.
class UrlManager : public QObject
{
    Q_OBJECT
public:
    // Creates the object on first use and returns the same one afterwards. The caller must not
    // delete it.
    static UrlManager *getInstance();

    // Meeting server.
    Q_INVOKABLE QString getConferenceLogin();
    Q_INVOKABLE QString getConferenceToken();
    Q_INVOKABLE QString getCreatConferenceAddress();
    Q_INVOKABLE QString getGetConferenceListAddress();
    Q_INVOKABLE QString getConferenceMember();
    Q_INVOKABLE QString getConferenceAddMemberAddress();
    Q_INVOKABLE QString getConferenceModifyAddress();
    Q_INVOKABLE QString getConferenceDeleteAddress();
    Q_INVOKABLE QString getConferenceCallAddress();
    Q_INVOKABLE QString getConferenceExit();
    Q_INVOKABLE QString getConferenceHangupAddress();
    Q_INVOKABLE QString getConferenceChangeRollAddress();
    Q_INVOKABLE QString getConferenceWhisperAddress();
    Q_INVOKABLE QString getConferenceMuteAddress();
    Q_INVOKABLE QString getConferenceWebsocketAdd();

    // Push-to-talk server: the meeting host on its fixed port.
    Q_INVOKABLE QString getPttToken();
    Q_INVOKABLE QString getCreatPttAddress();
    Q_INVOKABLE QString getGetPttListAddress();
    Q_INVOKABLE QString getPttMember();
    Q_INVOKABLE QString getPttAddMemberAddress();
    Q_INVOKABLE QString getPttModifyAddress();
    Q_INVOKABLE QString getPttDeleteAddress();
    Q_INVOKABLE QString getPttCallAddress();
    Q_INVOKABLE QString getPttExit();
    Q_INVOKABLE QString getPttHangupAddress();
    Q_INVOKABLE QString getPttChangeRollAddress();
    Q_INVOKABLE QString getPttWhisperAddress();
    Q_INVOKABLE QString getPttMuteAddress();
    Q_INVOKABLE QString getPttWebsocketAdd();

    // Application server.
    Q_INVOKABLE QString getLoginAddress();
    Q_INVOKABLE QString getLoginOutAddress();
    Q_INVOKABLE QString getBindPhoneAddress();
    Q_INVOKABLE QString getChangePasswordAddress();
    Q_INVOKABLE QString getResetPasswordAddress();
    Q_INVOKABLE QString getRegisterCodeAddress();
    Q_INVOKABLE QString getRegisterAddress();
    Q_INVOKABLE QString getRegisterPhoneNumber();
    Q_INVOKABLE QString getUserSetInformationAddress();
    Q_INVOKABLE QString getFeedbackAddress();
    Q_INVOKABLE QString getProblemAddress();
    // The result already ends in "?", so a caller appends "name=value" pairs directly, without a
    // second question mark.
    Q_INVOKABLE QString getProblemDetailAddress();
    Q_INVOKABLE QString getOnlineContactAddress();
    Q_INVOKABLE QString getOnlineContactChildGroupAddress();
    Q_INVOKABLE QString getSearchOnlineContactAddress();
    Q_INVOKABLE QString getNewSearchOnlineContactAddress();
    Q_INVOKABLE QString getSearchBindSipAppNmber();
    Q_INVOKABLE QString getContactInformation();
    Q_INVOKABLE QString getPhoneUserSimpleInfo();
    Q_INVOKABLE QString getContactUserSimpleInfo();
    Q_INVOKABLE QString getSysParam();
    Q_INVOKABLE QString getWriteOperateLog();
    Q_INVOKABLE QString getRentersUrl();

    // Used only as a value, so the in-class initializer is enough. Binding it to a reference, as
    // qMin or std::max would, can need a definition outside the class as well.
    static const int kPttPort = 8062;

private:
    // Private, so that getInstance stays the way to obtain the object and its thread placement
    // isn't bypassed.
    explicit UrlManager(QObject *parent = nullptr);

    // With log set, the host and port also go to the debug output; the result is the same either
    // way.
    static QString meetingBase(const QString &scheme, bool log);
    static QString pttBase(const QString &scheme);
    // The path is read as Latin-1, so non-ASCII characters must be percent-encoded beforehand.
    static QString appServer(const char *path);
};
