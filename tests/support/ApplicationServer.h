#pragma once

#include "AppServerReplies.h"
#include "FakeHttpServer.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <mutex>

// The operator's application server as the sign-in meets it, on FakeHttpServer: the session
// cookie, the sign-in form ("mobile/login.do"), the look-up of the SIP account bound to a number
// ("mobile/queryBindByPhone.do"), the sign-out, and the small routes the IM sign-in and the send
// audit reach. Accounts are added by the test; the routes answer from them on the server's
// threads. A scripted reply for the sign-in or the binding replaces the account's answer (a
// silent server, a page that is not JSON, a refused binding).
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
    };

    ApplicationServer();

    void addAccount(const Account &account);

    // Replaces the answers of every later sign-in or binding request; cleared by reset().
    void scriptLogin(const Reply &reply);
    void scriptBinding(const Reply &reply);
    void resetScripts();

    // The decoded form fields of each request to a path ("phone", "pwd", ...), in order.
    QList<QMap<QString, QString>> forms(const QString &path) const;

    static QString loginPath() { return QStringLiteral("/mobile/login.do"); }
    static QString bindingPath() { return QStringLiteral("/mobile/queryBindByPhone.do"); }
    static QString logoutPath() { return QStringLiteral("/mobile/loginOut.do"); }

    // The answers a page reads.
    static QByteArray loginAccepted(const Account &account);
    static QByteArray loginRefused(const QString &errorStr);
    static QByteArray bindingFound(const Account &account);

private:
    Reply answerLogin(const Request &request);
    Reply answerBinding(const Request &request);

    mutable std::mutex m_accountsMutex;
    QMap<QString, Account> m_accounts;
    bool m_loginScripted = false;
    Reply m_loginScript;
    bool m_bindingScripted = false;
    Reply m_bindingScript;
};
