#pragma once

#include "AppServerReplies.h"
#include "FakeHttpServer.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <mutex>

// The operator's application server as the sign-in meets it, on FakeHttpServer: the session
// cookie, the sign-in form ("mobile/login.do", by password or by verification code), the look-up
// of the SIP account bound to a number ("mobile/queryBindByPhone.do"), the sign-out, the small
// routes the IM sign-in and the send audit reach, and the account pages' forms: tenants of a
// number, verification codes, registration, password change and reset, nickname, feedback and
// head-picture upload, and the notice-centre web page. Accounts are added by the test; the routes
// answer from them on the server's threads, and a registration or a password change is kept. A
// scripted reply for the sign-in or the binding replaces the account's answer (a silent server, a
// page that is not JSON, a refused binding); the other routes are scripted with setRoute.
class ApplicationServer : public FakeHttpServer
{
public:
    struct Account
    {
        QString phone;
        QString password;
        QString name;
        // The SIP account the binding hands out; none when sipId is empty ("sip not exists").
        QString sipId;
        QString sipPassword;
        QString domain;
        QString headImage;
        // The verification code the server "sent" to the number, for a sign-in, a reset or a
        // registration; none when empty.
        QString code;
    };

    ApplicationServer();

    void addAccount(const Account &account);
    Account account(const QString &phone) const;
    // The tenants a number belongs to, as "mobile/queryRentersByPhone.do" lists them
    // ({"renterId", "renterName"} objects); a number without a list gets an answer without
    // "renters".
    void setRenters(const QString &phone, const QByteArray &rentersJson);

    // Replaces the answers of every later sign-in or binding request; cleared by reset().
    void scriptLogin(const Reply &reply);
    void scriptBinding(const Reply &reply);
    void resetScripts();
    // Puts back the routes of the account pages after a test scripted one with setRoute.
    void restoreRoutes();

    // The decoded form fields of each request to a path ("phone", "pwd", ...), in order.
    QList<QMap<QString, QString>> forms(const QString &path) const;

    static QString loginPath() { return QStringLiteral("/mobile/login.do"); }
    static QString bindingPath() { return QStringLiteral("/mobile/queryBindByPhone.do"); }
    static QString logoutPath() { return QStringLiteral("/mobile/loginOut.do"); }
    static QString rentersPath() { return QStringLiteral("/mobile/queryRentersByPhone.do"); }
    static QString codePath() { return QStringLiteral("/mobile/gtcknum.do"); }
    static QString registerPath() { return QStringLiteral("/mobile/regist.do"); }
    static QString changePasswordPath() { return QStringLiteral("/mobile/changepwd.do"); }
    static QString resetPasswordPath() { return QStringLiteral("/mobile/resetpwd.do"); }
    static QString nicknamePath() { return QStringLiteral("/mobile/muserinfo.do"); }
    static QString feedbackPath() { return QStringLiteral("/mobile/feedback.do"); }
    static QString headUploadPath() { return QStringLiteral("/mobile/upload.do"); }
    static QString noticeCentrePath() { return QStringLiteral("/doc/toNoticeCenter.do"); }

    // The answers a page reads.
    static QByteArray loginAccepted(const Account &account);
    static QByteArray loginRefused(const QString &errorStr);
    static QByteArray bindingFound(const Account &account);
    static QByteArray accepted();
    // The title of the notice-centre page the server serves.
    static QString noticeCentreTitle() { return QStringLiteral("Notices of the operator"); }

private:
    Reply answerLogin(const Request &request);
    Reply answerBinding(const Request &request);
    Reply answerRenters(const Request &request);
    Reply answerRegistration(const Request &request);
    Reply answerPasswordChange(const Request &request);
    Reply answerPasswordReset(const Request &request);

    mutable std::mutex m_accountsMutex;
    QMap<QString, Account> m_accounts;
    QMap<QString, QByteArray> m_renters;
    bool m_loginScripted = false;
    Reply m_loginScript;
    bool m_bindingScripted = false;
    Reply m_bindingScript;
};
