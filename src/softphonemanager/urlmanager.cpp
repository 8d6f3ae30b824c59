/*
 * Builds server addresses by joining strings: a scheme, host and port for the meeting and
 * push-to-talk servers, or the configured application address, followed by an operation path.
 * Three private helpers make the front part, and the getters, mostly stamped out by macros, add
 * the path. The helpers ask SoftPhoneManager for the host, port or address on each call, so this
 * object caches nothing and has no state of its own to lock. Nothing is sent from here; callers
 * get a plain string and make the request themselves.
 */
#include "urlmanager.h"

#include "softphonemanager/softphonemanager.h"

#include <QCoreApplication>
#include <QDebug>

namespace {
const QString kHttp = QStringLiteral("http://");
const QString kWs = QStringLiteral("ws://");
// Starts and ends with a slash: the bases end at the port number, and operation names are appended
// without one.
const QString kConference = QStringLiteral("/api/media/conference/");
} // namespace

UrlManager::UrlManager(QObject *parent)
    : QObject(parent)
{
}

// The static's initializer runs once even if several threads arrive together, since C++ makes the
// others wait for it. The object is never deleted, so the pointer stays valid until the process
// ends.
UrlManager *UrlManager::getInstance()
{
    // Background jobs (operation-log reports) may be the first to ask; the object still belongs to
    // the main thread, where pages call it.
    static UrlManager *const instance = [] {
        // Created without a parent, because Qt refuses to move an object that has one to another
        // thread.
        auto *manager = new UrlManager(nullptr);
        // The move has to happen here, on the creating thread, as Qt lets an object be pushed only
        // from the thread it lives in. If no application object exists yet, the manager stays on
        // the caller's thread.
        if (QCoreApplication *app = QCoreApplication::instance())
            manager->moveToThread(app->thread());
        return manager;
    }();
    return instance;
}

QString UrlManager::meetingBase(const QString &scheme, bool log)
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    const QString host = config->getMeetServerAddress();
    const int port = config->getMeetServerPort();
    if (log)
        qDebug() << "address___is____" << host << "____port____is_____" << port;
    return scheme + host + QLatin1Char(':') + QString::number(port);
}

// Shares the host with meetingBase but takes kPttPort, so a change to the configured meeting port
// doesn't move push-to-talk.
QString UrlManager::pttBase(const QString &scheme)
{
    return scheme + SoftPhoneManager::instance()->getMeetServerAddress() + QLatin1Char(':') + QString::number(kPttPort);
}

QString UrlManager::appServer(const char *path)
{
    return SoftPhoneManager::instance()->getDefaultAddress() + QLatin1String(path);
}

// ---- meeting server -----------------------------------------------------------------------------

QString UrlManager::getConferenceLogin()
{
    // The bare base, with no path and no trailing slash; a caller that needs a path must start it
    // with a slash.
    return meetingBase(kHttp, true);
}

QString UrlManager::getConferenceToken()
{
    // Written out rather than made by the macro, which passes false for log; this getter also
    // prints the host and port. The operation name goes into the address exactly as spelled.
    return meetingBase(kHttp, true) + kConference + QStringLiteral("reuest_token");
}

// The op argument must be a string literal, since QStringLiteral builds its data at compile time.
// A new operation needs a line below and a matching declaration in the class.
#define FD_MEETING_GETTER(getter, op)                                                                                  \
    QString UrlManager::getter()                                                                                       \
    {                                                                                                                  \
        return meetingBase(kHttp, false) + kConference + QStringLiteral(op);                                           \
    }
// Same paths as the meeting getters, differing only in the base, so the port alone tells the two
// services' addresses apart.
#define FD_PTT_GETTER(getter, op)                                                                                      \
    QString UrlManager::getter()                                                                                       \
    {                                                                                                                  \
        return pttBase(kHttp) + kConference + QStringLiteral(op);                                                      \
    }

FD_MEETING_GETTER(getCreatConferenceAddress, "req_create_conf")
FD_MEETING_GETTER(getGetConferenceListAddress, "req_get_conf_list")
FD_MEETING_GETTER(getConferenceMember, "get_member_list")
FD_MEETING_GETTER(getConferenceAddMemberAddress, "addmember")
FD_MEETING_GETTER(getConferenceModifyAddress, "req_modify_conf")
FD_MEETING_GETTER(getConferenceDeleteAddress, "req_delete_conf")
FD_MEETING_GETTER(getConferenceCallAddress, "call_member")
FD_MEETING_GETTER(getConferenceExit, "delete_member")
FD_MEETING_GETTER(getConferenceHangupAddress, "command_member")
FD_MEETING_GETTER(getConferenceChangeRollAddress, "modifyMember")
FD_MEETING_GETTER(getConferenceWhisperAddress, "whisper_member")
// Mute is the hang-up operation; the form field "command" tells them apart.
FD_MEETING_GETTER(getConferenceMuteAddress, "command_member")

QString UrlManager::getConferenceWebsocketAdd()
{
    // Ends with the slash of kConference and names no operation, unlike the HTTP getters.
    return meetingBase(kWs, false) + kConference;
}

// ---- push-to-talk server ------------------------------------------------------------------------

FD_PTT_GETTER(getPttToken, "reuest_token")
FD_PTT_GETTER(getCreatPttAddress, "req_create_conf")
FD_PTT_GETTER(getGetPttListAddress, "req_get_conf_list")
FD_PTT_GETTER(getPttMember, "get_member_list")
FD_PTT_GETTER(getPttAddMemberAddress, "addmember")
FD_PTT_GETTER(getPttModifyAddress, "req_modify_conf")
FD_PTT_GETTER(getPttDeleteAddress, "req_delete_conf")
FD_PTT_GETTER(getPttCallAddress, "call_member")
FD_PTT_GETTER(getPttExit, "delete_member")
FD_PTT_GETTER(getPttHangupAddress, "command_member")
FD_PTT_GETTER(getPttChangeRollAddress, "modifyMember")
FD_PTT_GETTER(getPttWhisperAddress, "whisper_member")
FD_PTT_GETTER(getPttMuteAddress, "command_member")

QString UrlManager::getPttWebsocketAdd()
{
    return pttBase(kWs) + kConference;
}

// ---- application server -------------------------------------------------------------------------

#define FD_APP_GETTER(getter, path)                                                                                    \
    QString UrlManager::getter()                                                                                       \
    {                                                                                                                  \
        return appServer(path);                                                                                        \
    }

// These paths have no leading slash because the configured address supplies it. The scheme and
// port, too, come from that address rather than from the constants above.
FD_APP_GETTER(getLoginAddress, "mobile/login.do")
FD_APP_GETTER(getLoginOutAddress, "mobile/loginOut.do")
FD_APP_GETTER(getBindPhoneAddress, "mobile/queryBindByPhone.do")
FD_APP_GETTER(getChangePasswordAddress, "mobile/changepwd.do")
FD_APP_GETTER(getResetPasswordAddress, "mobile/resetpwd.do")
FD_APP_GETTER(getRegisterCodeAddress, "mobile/gtcknum.do")
FD_APP_GETTER(getRegisterAddress, "mobile/regist.do")
FD_APP_GETTER(getRegisterPhoneNumber, "mobile/selectPhone.do")
FD_APP_GETTER(getUserSetInformationAddress, "mobile/muserinfo.do")
FD_APP_GETTER(getFeedbackAddress, "mobile/feedback.do")
FD_APP_GETTER(getProblemAddress, "mobile/getcommque.do")
// The page appends its own query.
FD_APP_GETTER(getProblemDetailAddress, "interface/getProblems.do?")
FD_APP_GETTER(getOnlineContactAddress, "mobile/getContact.do")
FD_APP_GETTER(getOnlineContactChildGroupAddress, "mobile/getDetailContacts.do")
FD_APP_GETTER(getSearchOnlineContactAddress, "mobile/searchContact.do")
FD_APP_GETTER(getNewSearchOnlineContactAddress, "mobile/searchContactsNew.do")
FD_APP_GETTER(getSearchBindSipAppNmber, "mobile/findPhoneUser.do")
FD_APP_GETTER(getContactInformation, "mobile/getPhoneUserInfo.do")
FD_APP_GETTER(getPhoneUserSimpleInfo, "mobile/getPhoneUserSimpleInfo.do")
FD_APP_GETTER(getContactUserSimpleInfo, "mobile/getContactUserSimpleInfo.do")
FD_APP_GETTER(getSysParam, "mobile/getSysParam.do")
FD_APP_GETTER(getWriteOperateLog, "mobile/writeOperateLog.do")
FD_APP_GETTER(getRentersUrl, "mobile/queryRentersByPhone.do")

#undef FD_MEETING_GETTER
#undef FD_PTT_GETTER
#undef FD_APP_GETTER
