/*
 * Answers sign-in and account requests from an in-memory map of accounts keyed by phone number.
 * The constructor binds each path either to a fixed reply or to an answer method. Apart from the
 * tenant look-up, those methods merge the request's fields with formOf, take m_accountsMutex and
 * then read or change the map. Registration, password change and reset write to the same map, so
 * the next sign-in is judged by the new data. Refusals are JSON bodies with "success" false and an
 * error string.
 */
#include "ApplicationServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {
// Later sources overwrite earlier ones: the body "phone=1" sent to "?phone=2" yields "2", and a
// text part named "phone" would win over both. A name repeated within one source keeps its last
// value.
QMap<QString, QString> formOf(const FakeHttpServer::Request &request)
{
    QMap<QString, QString> fields;
    const QUrlQuery form(QString::fromUtf8(request.body));
    for (const auto &item : form.queryItems(QUrl::FullyDecoded))
        fields.insert(item.first, item.second);
    for (const auto &item : request.query.queryItems(QUrl::FullyDecoded))
        fields.insert(item.first, item.second);
    // A multipart upload's text parts; its files are the request's parts.
    for (const auto &part : request.parts)
        if (part.contentType == QLatin1String("text/plain"))
            fields.insert(part.name, QString::fromUtf8(part.content));
    return fields;
}

// QJsonObject keeps its keys sorted, so the bytes do not follow the order in which callers list
// the fields. Compare parsed objects rather than text.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The account pages' refusal; loginRefused builds the same fields plus the "type" a sign-in answer
// carries.
FakeHttpServer::Reply refusal(const QString &errorStr)
{
    return FakeHttpServer::Reply::json(
        compact({{"success", false}, {"error", "2021"}, {"errorStr", errorStr}}));
}
} // namespace

ApplicationServer::ApplicationServer()
{
    setRoute("*", appserver::cookiePath(), appserver::cookieResult("appserver"));
    setRoute("GET", QStringLiteral("/mobile/getPhoneUserInfo.do"),
             Reply::json("{\"user\":{\"m_security_level\":\"9\"}}"));
    setRoute("GET", QStringLiteral("/mobile/writeOperateLog.do"), Reply::json("{}"));
    setRoute("*", logoutPath(), Reply::json("{\"success\":true}"));
    restoreRoutes();
}

// Covers only the routes set here. The cookie, user info, operate log and sign-out routes are set
// once in the constructor, so a test that replaces one of those must put it back itself. Accounts
// and scripted replies stay as they are.
void ApplicationServer::restoreRoutes()
{
    setHandler("*", loginPath(), [this](const Request &request) { return answerLogin(request); });
    setHandler("*", bindingPath(), [this](const Request &request) { return answerBinding(request); });
    setHandler("*", rentersPath(), [this](const Request &request) { return answerRenters(request); });
    setHandler("*", registerPath(), [this](const Request &request) { return answerRegistration(request); });
    setHandler("*", changePasswordPath(), [this](const Request &request) { return answerPasswordChange(request); });
    setHandler("*", resetPasswordPath(), [this](const Request &request) { return answerPasswordReset(request); });
    // These four accept whatever is sent and store nothing. In particular, asking for a
    // verification code creates none: the code that counts is the one in the Account the test
    // added.
    for (const QString &path : {codePath(), nicknamePath(), feedbackPath(), headUploadPath()})
        setRoute("*", path, Reply::json(accepted()));
    Reply notices;
    notices.headers << qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8"));
    notices.body = "<!DOCTYPE html><html><head><title>" + noticeCentreTitle().toUtf8()
        + "</title></head><body><p>Maintenance tonight</p></body></html>";
    setRoute("GET", noticeCentrePath(), notices);
}

// Returns a copy taken under the lock, so it does not follow later changes. An unknown number
// gives a default Account whose phone is empty.
ApplicationServer::Account ApplicationServer::account(const QString &phone) const
{
    std::lock_guard<std::mutex> lock(m_accountsMutex);
    return m_accounts.value(phone);
}

// The JSON is pasted unparsed into the answer, so it must be a complete value such as an array;
// "[]" gives a successful answer with no tenants.
void ApplicationServer::setRenters(const QString &phone, const QByteArray &rentersJson)
{
    std::lock_guard<std::mutex> lock(m_accountsMutex);
    m_renters.insert(phone, rentersJson);
}

QByteArray ApplicationServer::accepted()
{
    return compact({{"success", true}});
}

// Replaces the whole record of a number already present, including a password changed through the
// routes.
void ApplicationServer::addAccount(const Account &account)
{
    std::lock_guard<std::mutex> lock(m_accountsMutex);
    m_accounts.insert(account.phone, account);
}

// The separate flag lets any Reply be scripted, even a default one, without a special value
// meaning "none".
void ApplicationServer::scriptLogin(const Reply &reply)
{
    std::lock_guard<std::mutex> lock(m_accountsMutex);
    m_loginScripted = true;
    m_loginScript = reply;
}

void ApplicationServer::scriptBinding(const Reply &reply)
{
    std::lock_guard<std::mutex> lock(m_accountsMutex);
    m_bindingScripted = true;
    m_bindingScript = reply;
}

// Only the flags are cleared; the stored replies are ignored until the next script call sets them
// again.
void ApplicationServer::resetScripts()
{
    std::lock_guard<std::mutex> lock(m_accountsMutex);
    m_loginScripted = m_bindingScripted = false;
}

// Uses the same formOf as the handlers, so a test sees the merged values the answers were based
// on.
QList<QMap<QString, QString>> ApplicationServer::forms(const QString &path) const
{
    QList<QMap<QString, QString>> found;
    for (const Request &request : appserver::requestsTo(*this, path))
        found << formOf(request);
    return found;
}

// The same user object goes out twice, alone and as the single entry of "userList". "m_name" holds
// the phone number, while the display name is in "m_nick_name" and "name".
QByteArray ApplicationServer::loginAccepted(const Account &account)
{
    const QJsonObject user {{"m_name", account.phone},        {"m_nick_name", account.name},
                            {"m_phone", account.phone},       {"name", account.name},
                            {"m_head_image", account.headImage}, {"m_security_level", "3"}};
    return compact({{"type", 1004}, {"success", true}, {"userList", QJsonArray {user}}, {"user", user}});
}

QByteArray ApplicationServer::loginRefused(const QString &errorStr)
{
    return compact({{"type", 1004}, {"success", false}, {"error", "2021"}, {"errorStr", errorStr}});
}

QByteArray ApplicationServer::bindingFound(const Account &account)
{
    return compact({{"type", 1005},
                    {"success", true},
                    {"spId", account.sipId},
                    {"spPwd", account.sipPassword},
                    {"spPhone", account.sipId},
                    {"m_domain", account.domain}});
}

FakeHttpServer::Reply ApplicationServer::answerLogin(const Request &request)
{
    const QMap<QString, QString> form = formOf(request);
    // The mutex is not recursive: while it is held, a handler must use m_accounts directly, since
    // calling account() or addAccount() would deadlock.
    std::lock_guard<std::mutex> lock(m_accountsMutex);
    if (m_loginScripted)
        return m_loginScript;
    const auto account = m_accounts.constFind(form.value(QStringLiteral("phone")));
    if (account == m_accounts.constEnd())
        return Reply::json(loginRefused(QStringLiteral("LOGIN_PASSWRD_ERROR")));
    // The mere presence of the field selects the sign-in by code, even when its value is empty,
    // and "pwd" is then ignored.
    if (form.contains(QStringLiteral("identifyingcode"))) {
        // Without the isEmpty() test, an account with no code would accept an empty one, as ""
        // equals "". A code is not used up by a sign-in.
        if (account->code.isEmpty() || account->code != form.value(QStringLiteral("identifyingcode")))
            return Reply::json(loginRefused(QStringLiteral("IDENTIFYING_CODE_ERROR")));
    } else if (account->password != form.value(QStringLiteral("pwd"))) {
        return Reply::json(loginRefused(QStringLiteral("LOGIN_PASSWRD_ERROR")));
    }
    return Reply::json(loginAccepted(*account));
}

FakeHttpServer::Reply ApplicationServer::answerBinding(const Request &request)
{
    const QMap<QString, QString> form = formOf(request);
    std::lock_guard<std::mutex> lock(m_accountsMutex);
    if (m_bindingScripted)
        return m_bindingScript;
    // No password is looked at here; an unknown number and an account without a SIP id get the
    // same refusal.
    const auto account = m_accounts.constFind(form.value(QStringLiteral("phone")));
    if (account == m_accounts.constEnd() || account->sipId.isEmpty())
        return Reply::json(compact({{"type", 1005}, {"success", false}, {"error", "2021"}, {"errorStr", "sip not exists"}}));
    return Reply::json(bindingFound(*account));
}

FakeHttpServer::Reply ApplicationServer::answerRenters(const Request &request)
{
    std::lock_guard<std::mutex> lock(m_accountsMutex);
    const QString phone = request.queryItem(QStringLiteral("phone"));
    if (!m_renters.contains(phone))
        return Reply::json(compact({{"success", false}}));
    return Reply::json("{\"success\":true,\"renters\":" + m_renters.value(phone) + "}");
}

FakeHttpServer::Reply ApplicationServer::answerRegistration(const Request &request)
{
    const QMap<QString, QString> form = formOf(request);
    std::lock_guard<std::mutex> lock(m_accountsMutex);
    const QString phone = form.value(QStringLiteral("phone"));
    // Check and insert happen under one lock, so of two simultaneous registrations of a number
    // just one succeeds.
    if (m_accounts.contains(phone))
        return refusal(QStringLiteral("PHONE_ALREADY_REGISTERED"));
    // The SIP fields stay empty, so a newly registered number can sign in, but its binding request
    // is refused until addAccount supplies them.
    Account account;
    account.phone = phone;
    account.password = form.value(QStringLiteral("pwd"));
    account.name = form.value(QStringLiteral("name"));
    m_accounts.insert(phone, account);
    return Reply::json(accepted());
}

FakeHttpServer::Reply ApplicationServer::answerPasswordChange(const Request &request)
{
    const QMap<QString, QString> form = formOf(request);
    std::lock_guard<std::mutex> lock(m_accountsMutex);
    // find() gives a mutable iterator, so the assignment below changes the stored account itself.
    auto account = m_accounts.find(form.value(QStringLiteral("phone")));
    if (account == m_accounts.end() || account->password != form.value(QStringLiteral("oldpwd")))
        return refusal(QStringLiteral("OLD_PASSWORD_ERROR"));
    account->password = form.value(QStringLiteral("newpwd"));
    return Reply::json(accepted());
}

FakeHttpServer::Reply ApplicationServer::answerPasswordReset(const Request &request)
{
    const QMap<QString, QString> form = formOf(request);
    std::lock_guard<std::mutex> lock(m_accountsMutex);
    auto account = m_accounts.find(form.value(QStringLiteral("phone")));
    // An account without a code can never be reset. The code survives a reset and can be used
    // again.
    if (account == m_accounts.end() || account->code.isEmpty()
        || account->code != form.value(QStringLiteral("identifyingcode")))
        return refusal(QStringLiteral("IDENTIFYING_CODE_ERROR"));
    account->password = form.value(QStringLiteral("pwd"));
    return Reply::json(accepted());
}
