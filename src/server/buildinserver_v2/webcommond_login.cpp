// The sign-in routes ("/appLogin") and the replies to the internal web application
// ("/internal_app/").

#include "webcommond.h"

#include "buildinserver.h"

#include "customized_version/customizedversion.h"
#include "softphonemanager/softphonemanager.h"

#include <QDateTime>
#include <QDebug>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The outcome of the sign-in is awaited this long (installation setting "WEB_SIGNIN_WAIT_SECONDS").
const int kSignInWaitSeconds = 10;
// The user's answer to the switching prompt is awaited this long (installation setting
// "WEB_PROMPT_WAIT_SECONDS"); then the request is answered as not switched.
const int kPromptWaitSeconds = 60;

// Reads a wait in whole seconds from the installation settings and returns it in the milliseconds
// QTimer takes. A missing, unreadable, zero or negative setting gives the default, and more than
// an hour is cut to 3600 s, so the product stays far inside an int. With a default of 10, "25"
// gives 25000, "0" gives 10000 and "7200" gives 3600000.
int waitMs(const char *key, int defaultSeconds)
{
    bool ok = false;
    const int seconds = CustomizedVersion::installSetting(QLatin1String(key)).toInt(&ok);
    return (ok && seconds > 0 ? std::min(seconds, 3600) : defaultSeconds) * 1000;
}

// The statuses the pages end a sign-in with when it is refused or cannot be made: known at once,
// so the request is answered then. A sign-out (7, or 4 and 5 from the server) is the end of the
// session before, which the switching prompt's yes brings, not this sign-in's outcome.
bool refusal(SoftPhoneManager::LoginStatu status)
{
    switch (status) {
    case SoftPhoneManager::UnkownStatu:
    case SoftPhoneManager::NetworkMissStatu:
    case SoftPhoneManager::PasswordErrorStatu:
    case SoftPhoneManager::UserUnKown:
    case SoftPhoneManager::RenterUnKown:
        return true;
    // Success ends up here as well: the status handler in doLogin records it in a flag of its own.
    default:
        return false;
    }
}

// What one "/appLogin" request knows. The reactions to the prompt's answer and to sign-in status
// changes run on the main thread and write it under its lock, then quit the worker's current loop
// by a queued call; the worker reads it after the loop has returned. The reactions hold it, so a
// reaction that runs while the worker returns writes into an object nobody reads any more.
struct SignInWait
{
    // Guards the fields below as soon as a reaction may hold the object. doLogin writes without it
    // only on the early exits, before the prompt's answer or the status handler exists.
    QMutex lock;
    bool success = false;
    // Ends the wait without success; errorSring then names the kind of refusal.
    bool refused = false;
    // 601 stands for a switch that was declined or not answered, 602 for a sign-in that followed
    // an agreed switch. The other replies keep 200, so a caller has to read success to learn the
    // outcome.
    int code = 200;
    QString errorSring = QStringLiteral("ok");
    // Set by the first answer, or by the worker when it gives up waiting. Whoever sets it first
    // decides; an answer that finds it set is turned away.
    bool promptAnswered = false;
    bool promptAllowed = false;
    // The loop the worker is about to run or is running, null otherwise. It lives on the worker's
    // stack, so this object does not own it.
    QPointer<QEventLoop> loop;

    // Under lock.
    void quitLoop()
    {
        // Queued, because the loop belongs to the worker's thread and may not have started yet: a
        // direct quit before exec would be forgotten when exec begins, while a posted one is
        // delivered by the loop once it runs.
        if (loop)
            QMetaObject::invokeMethod(loop.data(), &QEventLoop::quit, Qt::QueuedConnection);
    }
};

// Decodes a sign-in parameter: "MTAwMQ==" gives "1001". The text ends at the first NUL byte, so
// padding after it does not become part of the user ID or password. Input that decodes to nothing
// gives an empty text, which doLogin refuses.
QString base64Text(const QString &base64)
{
    QByteArray bytes = QByteArray::fromBase64(base64.toUtf8());
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

// Runs the loop unless what it waits for has already happened: an answer may come before the
// worker gets here, and its quit then found no loop to end.
template<typename Done>
void runLoop(const std::shared_ptr<SignInWait> &wait, QEventLoop &loop, Done done)
{
    {
        // The check and the registration of the loop share one lock. A reaction therefore either
        // comes first and is seen by done, or comes later and finds the loop to quit; between two
        // separate locks it could do neither, and the worker would sit until its timer ran out.
        QMutexLocker lock(&wait->lock);
        if (done(*wait))
            return;
        wait->loop = &loop;
    }
    // Runs without the lock, so that the reactions can take it. Either quitLoop or the caller's
    // timer ends it, and nothing is returned to tell which: the caller has to look at the fields.
    loop.exec();
    QMutexLocker lock(&wait->lock);
    wait->loop = nullptr;
}

} // namespace

// Brings the user's yes or no to the sign-ins waiting for the account now shown, which is the one
// at the front of m_promptWaits, and tells whether one of them took it. An empty userId means
// whichever account is shown. With waits for 1001, 1002, 1001 a yes for 1001 answers the first and
// third and then brings up the prompt for 1002; a yes for 1002 at that point would be turned away.
bool WebCommond::closeAccountSwitchingPromptPage(bool allow, const QString &userId)
{
    emit accountSwitchingPromptClose(allow);
    // The answers are moved out and called after m_promptLock is released. Each takes the lock of
    // its own request, so the two locks are not held together here.
    std::vector<std::function<bool(bool)>> answers;
    QString next;
    {
        QMutexLocker lock(&m_promptLock);
        if (m_promptWaits.empty()) {
            qWarning().noquote() << "account switching prompt: an answer for" << userId
                                 << "reaches nobody; no sign-in waits any more";
            return false;
        }
        // A copy, not a reference: the loop below erases the front entry and still compares with
        // this name afterwards.
        const QString shown = m_promptWaits.front().userId;
        if (!userId.isEmpty() && userId != shown) {
            qWarning().noquote() << "account switching prompt: an answer for" << userId << "reaches nobody;" << shown
                                 << "is asked about now";
            return false;
        }
        // Takes out all waits for the shown account, so several requests for one user need a
        // single answer. The others keep their order, and erase returns the iterator to go on
        // with.
        for (auto it = m_promptWaits.begin(); it != m_promptWaits.end();) {
            if (it->userId == shown) {
                answers.push_back(std::move(it->answer));
                it = m_promptWaits.erase(it);
            } else {
                ++it;
            }
        }
        if (!m_promptWaits.empty())
            next = m_promptWaits.front().userId;
    }
    // A sign-in whose wait ran out meanwhile no longer takes it.
    bool taken = false;
    // The call stands before the "||" on purpose: the other way round, the first answer taken
    // would short-circuit the rest, and those requests would wait until their time ran out.
    for (const auto &answer : answers)
        taken = answer(allow) || taken;
    // After the answered prompt has closed.
    if (!next.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, next] { emit accountSwitchingPromptShow(next); }, Qt::QueuedConnection);
    return taken;
}

// Queues a sign-in for the user's decision and returns the id that leavePrompt needs. The prompt
// is shown at once only if nobody was waiting; otherwise the account gets its turn when those
// before it are answered or give up. The answer may be called before this returns, which runLoop
// allows for.
quint64 WebCommond::awaitPrompt(const QString &userId, std::function<bool(bool)> answer)
{
    quint64 id;
    bool first;
    {
        QMutexLocker lock(&m_promptLock);
        id = ++m_lastPromptWait;
        // Has to be read before the entry is added, for afterwards the list is not empty.
        first = m_promptWaits.empty();
        m_promptWaits.push_back(PromptWait {id, userId, std::move(answer)});
    }
    // Emitted after the lock is released, so a slot that answers directly can enter
    // closeAccountSwitchingPromptPage, which takes the same lock.
    if (first)
        emit accountSwitchingPromptShow(userId);
    return id;
}

// Takes one wait out of the queue, whether it was answered or ran out of time. If it was the one
// shown, the prompt moves to the next account or is hidden. With 1001 and 1002 waiting, the end of
// 1001 shows 1002, while the end of 1002 leaves the prompt for 1001 untouched.
void WebCommond::leavePrompt(quint64 id)
{
    QString next;
    {
        QMutexLocker lock(&m_promptLock);
        // Searched by id, since two requests may wait for the same user.
        const auto found = std::find_if(m_promptWaits.begin(), m_promptWaits.end(),
                                        [id](const PromptWait &wait) { return wait.id == id; });
        // The usual case after an answer: closeAccountSwitchingPromptPage has already removed the
        // entry and seen to the next prompt.
        if (found == m_promptWaits.end())
            return;
        // Compared before the erase, which makes the iterator invalid.
        const bool shown = found == m_promptWaits.begin();
        m_promptWaits.erase(found);
        if (!shown)
            return;
        if (!m_promptWaits.empty())
            next = m_promptWaits.front().userId;
    }
    // The prompt left open for a sign-in that gave up would take a yes for nobody.
    if (next.isEmpty())
        emit accountSwitchingPromptHide();
    else
        emit accountSwitchingPromptShow(next);
}

// Answers the request once the outcome is known: at once for missing credentials or an account
// already signed in, else after the prompt, if somebody else is signed in, and the sign-in itself.
// Both waits block the calling worker in a local event loop with a timer, with the defaults up to
// 60 + 10 = 70 seconds together. The reactions need the main thread, so this must not run there.
// Each way out goes through reply, and the result is its success member.
bool WebCommond::doLogin(work_request &req)
{
    auto wait = std::make_shared<SignInWait>();
    const QString userId = base64Text(textParameter(req, "userId"));
    const QString pwd = base64Text(textParameter(req, "pwd"));
    qInfo().noquote() << "doLogin userId:" << userId;

    // Stays empty until the sign-in starts; disconnecting an empty connection does nothing, so
    // reply can also serve the exits before that.
    QMetaObject::Connection statusChange;
    // Disconnects first, so that no further status changes the result, then copies the fields
    // under the lock and sends them after releasing it. The caller must not hold wait->lock, since
    // a QMutex cannot be locked twice by one thread.
    auto reply = [&]() {
        QObject::disconnect(statusChange);
        QJsonObject object;
        {
            QMutexLocker lock(&wait->lock);
            object = {{QStringLiteral("success"), wait->success},
                      {QStringLiteral("code"), wait->code},
                      {QStringLiteral("errorSring"), wait->errorSring}};
        }
        replyObject(req, object, QJsonDocument::Indented);
        return object.value(QLatin1String("success")).toBool();
    };

    // A parameter whose Base64 decodes to nothing counts as missing too.
    if (userId.isEmpty() || pwd.isEmpty()) {
        wait->errorSring = QStringLiteral("userId or pwd length <=0 ");
        return reply();
    }
    SoftPhoneManager *manager = SoftPhoneManager::instance();
    // Kept in a variable, so that the shortcut below and the decision to prompt rest on the same
    // reading of the status.
    const bool signedIn = manager->getLoginStatu() == SoftPhoneManager::LoginSuccessStatu;
    // The wanted account is signed in already: nobody is asked, no page is told, and the reply
    // keeps code 200 and "ok".
    if (signedIn && manager->getPhone() == userId) {
        wait->success = true;
        return reply();
    }

    // Signed in as somebody else: the user decides whether to switch, to this account: sign-ins
    // for others wait their turn.
    const bool promptNeeded = signedIn;
    // Captures the shared state by value, because m_promptWaits or a running
    // closeAccountSwitchingPromptPage can hold this function after the request has ended. A no
    // fills in the whole reply here; a yes is only noted, since the sign-in still has to succeed.
    auto answer = [wait](bool allow) {
        QMutexLocker lock(&wait->lock);
        // Also the case once the worker has given up; the false tells the prompt's side that the
        // answer reached nobody.
        if (wait->promptAnswered)
            return false;
        wait->promptAnswered = true;
        wait->promptAllowed = allow;
        if (!allow) {
            wait->success = false;
            wait->errorSring = QStringLiteral("account switching prompt select false;");
            wait->code = 601;
        }
        wait->quitLoop();
        return true;
    };
    if (promptNeeded) {
        QEventLoop promptLoop;
        QTimer promptTimeout;
        promptTimeout.setSingleShot(true);
        connect(&promptTimeout, &QTimer::timeout, &promptLoop, &QEventLoop::quit);
        // Counts from here, so the time includes the turns of accounts asked about earlier. The
        // worker delivers timer events only while the loop runs, so the time-out cannot fire
        // before that and get lost.
        promptTimeout.start(waitMs("WEB_PROMPT_WAIT_SECONDS", kPromptWaitSeconds));
        const quint64 promptId = awaitPrompt(userId, answer);
        // Waits for any answer, not for a yes: a no ends the loop as well.
        runLoop(wait, promptLoop, [](const SignInWait &w) { return w.promptAnswered; });
        // Called before wait->lock is taken, so the two locks are not nested. An answer that was
        // already taken from the queue can still arrive up to the lock below, and then it counts.
        leavePrompt(promptId);
        QMutexLocker lock(&wait->lock);
        if (!wait->promptAnswered) {
            // Nobody answered: the account stays as it is, and a late answer finds no request.
            wait->promptAnswered = true;
            wait->code = 601;
            wait->errorSring = QStringLiteral("account switching prompt not answered;");
            qWarning().noquote() << "doLogin: the account switching prompt for" << userId << "was not answered in time";
        }
        // Covers the no and the time-out alike; both have set code 601 and their text by now.
        if (!wait->promptAllowed) {
            // The reply takes this lock itself and would block forever if it were still held.
            lock.unlock();
            return reply();
        }
    }

    QEventLoop signInLoop;
    // Connected before the pages hear of the sign-in, so that a quick answer is not missed.
    statusChange = connect(
        manager, &SoftPhoneManager::loginStatuChanged, this, [wait, promptNeeded](SoftPhoneManager::LoginStatu status) {
            // Held for the whole reaction. The refusal is flagged and the loop told to quit before
            // the error text is set, yet the worker cannot read the fields until both are in
            // place.
            QMutexLocker lock(&wait->lock);
            if (refusal(status)) {
                wait->refused = true;
                wait->quitLoop();
            }
            switch (status) {
            case SoftPhoneManager::LoginSuccessStatu:
                wait->success = true;
                // Tells the caller that another account was signed out for this one. A sign-in
                // with nobody signed in before keeps code 200.
                if (promptNeeded && wait->promptAllowed) {
                    wait->errorSring = QStringLiteral("account switching prompt select true and login success;");
                    wait->code = 602;
                }
                wait->quitLoop();
                return;
            case SoftPhoneManager::NetworkMissStatu:
                wait->errorSring = QStringLiteral("error NetworkMissStatu");
                return;
            case SoftPhoneManager::PasswordErrorStatu:
                wait->errorSring = QStringLiteral("error PasswordErrorStatu");
                return;
            case SoftPhoneManager::RenterUnKown:
                wait->errorSring = QStringLiteral("error RenterUnKown");
                return;
            // UnkownStatu and UserUnKown get this text and have ended the wait above. A status
            // that is no refusal, such as the sign-out during a switch, also sets it, but the loop
            // goes on waiting.
            default:
                wait->errorSring = QStringLiteral("other error");
                return;
            }
        });
    // Hands the credentials to the pages, which make the sign-in; its outcome comes back through
    // loginStatuChanged alone.
    emit loginApp(userId, pwd);
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &signInLoop, &QEventLoop::quit);
    // Read once, so that the warning below names the time that was really waited.
    const int signInWaitMs = waitMs("WEB_SIGNIN_WAIT_SECONDS", kSignInWaitSeconds);
    timeout.start(signInWaitMs);
    // A status may have arrived between the signal and this line; then the loop is not entered at
    // all.
    runLoop(wait, signInLoop, [](const SignInWait &w) { return w.success || w.refused; });
    {
        QMutexLocker lock(&wait->lock);
        // With neither flag set, it was the timer that ended the loop.
        if (!wait->success && !wait->refused)
            qWarning().noquote() << "doLogin: the sign-in of" << userId << "had no outcome in" << signInWaitMs / 1000
                                 << "s";
    }
    return reply();
}

// ---- the internal web application ---------------------------------------------------------------

namespace {

// What the internal application takes for its application server's login reply: sample records in
// that server's format, with placeholders for the account of the last "register" frame.
const char kCannedLogin[] = R"json({
"type": 1004,
"success": true,
"userList": [{
    "m_id": 1001, "m_name": "#user_id#", "m_nick_name": "#user_id#", "m_phone": "#user_id#",
    "m_phone_number": "#user_id#", "m_sex": "#sex#", "m_email": "", "m_status": 1, "m_type": 1,
    "m_pwd_modify_time": "#m_pwd_modify_time#", "m_renter_id": 1,
    "renter": {"m_id": 1, "m_name": "Sample Renter", "m_domain": "#domain#", "m_default_pwd": "000000",
               "m_status": 1}
}],
"phoneUserExtConfigList": [],
"sysParams": [
    {"id": "AppHomeKnowledgeTask", "name": "Knowledge task on the home page", "value": "1", "data_type": "int", "min": 0, "max": 1, "remark": "0 off, 1 on", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"},
    {"id": "appHomeUrl", "name": "Application home page", "value": "#home_url#", "data_type": "url", "min": 1, "max": 255, "remark": "Address of the home page", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"},
    {"id": "auditLogBackUpMonth", "name": "Audit log backup interval (months)", "value": "1", "data_type": "list", "min": 1, "max": 12, "remark": "", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "1,3,6,12", "updated_at": "2020-01-01 00:00:00"},
    {"id": "auditLogRetainYear", "name": "Audit log retention (years)", "value": "5", "data_type": "int", "min": 3, "max": 10, "remark": "", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"},
    {"id": "clockApplySendEmailAfterApprove", "name": "Mail after an attendance request is approved", "value": "1", "data_type": "int", "min": 0, "max": 2, "remark": "0 none, 1 applicant, 2 all", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"},
    {"id": "clockApplySendEmailToApprover", "name": "Mail the approver of an attendance request", "value": "1", "data_type": "int", "min": 0, "max": 1, "remark": "0 off, 1 on", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"},
    {"id": "ClockTask", "name": "Attendance", "value": "1", "data_type": "int", "min": 0, "max": 1, "remark": "0 off, 1 on", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"},
    {"id": "loginPageNeedValidCode", "name": "Verification code on the login page", "value": "1", "data_type": "int", "min": 0, "max": 1, "remark": "0 off, 1 on", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"},
    {"id": "phoneUserModifyNameLimitDays", "name": "Days between name changes", "value": "180", "data_type": "int", "min": 1, "max": 365, "remark": "", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"},
    {"id": "pwdValidDays", "name": "Password validity (days)", "value": "90", "data_type": "int", "min": 0, "max": 365, "remark": "0 never expires", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"},
    {"id": "sessionTimeOut", "name": "Session time-out (minutes)", "value": "10", "data_type": "int", "min": 1, "max": 1440, "remark": "", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"},
    {"id": "showAboutOnIndexPage", "name": "About link on the index page", "value": "0", "data_type": "int", "min": 0, "max": 1, "remark": "0 off, 1 on", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"},
    {"id": "showCompanyOnPhoneUser", "name": "Company column of phone users", "value": "0", "data_type": "int", "min": 0, "max": 1, "remark": "0 off, 1 on", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"},
    {"id": "showModuleOnAuditLogList", "name": "Module column of the audit log", "value": "0", "data_type": "int", "min": 0, "max": 1, "remark": "0 off, 1 on", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"},
    {"id": "showRegistFromOnPhoneUser", "name": "Registration source of phone users", "value": "0", "data_type": "int", "min": 0, "max": 1, "remark": "0 off, 1 on", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"},
    {"id": "showUserTypeOnAuditLogList", "name": "User type column of the audit log", "value": "0", "data_type": "int", "min": 0, "max": 1, "remark": "0 off, 1 on", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"},
    {"id": "topicSiteUrl", "name": "Topic site", "value": "https://example.invalid/", "data_type": "url", "min": 0, "max": 255, "remark": "Address of the topic site", "editable": 1, "displayable": 1, "owned_by_role_id": 1, "select_data": "", "updated_at": "2020-01-01 00:00:00"}
],
"user": {
    "id": 1001, "name": "#user_id#", "phone": "#user_id#", "sex": "#sex#", "status": 1, "type": 1,
    "m_pwd_modify_time": "#m_pwd_modify_time#", "renter_id": 1
}
})json";

using Placeholders = QVector<QPair<QString, QString>>;

// Works on its own copy of the text and replaces each occurrence, pair by pair in the order of the
// list, so a string may hold several placeholders.
QString replaced(QString text, const Placeholders &placeholders)
{
    for (const auto &placeholder : placeholders)
        text.replace(placeholder.first, placeholder.second);
    return text;
}

// Declared ahead because the object and value overloads call each other.
QJsonValue replaced(const QJsonValue &value, const Placeholders &placeholders);

// Builds a new object with the same keys; placeholders are looked for in the values, at any depth,
// but not in the keys.
QJsonObject replaced(const QJsonObject &object, const Placeholders &placeholders)
{
    QJsonObject result;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        result.insert(it.key(), replaced(it.value(), placeholders));
    return result;
}

// The placeholders are replaced in the parsed strings, not in the text: an account value with a
// quote in it then stays a value and cannot change the document.
QJsonValue replaced(const QJsonValue &value, const Placeholders &placeholders)
{
    // Strings are where the recursion ends with a change; objects and arrays are walked through
    // below.
    if (value.isString())
        return replaced(value.toString(), placeholders);
    if (value.isObject())
        return replaced(value.toObject(), placeholders);
    if (value.isArray()) {
        QJsonArray result;
        for (const QJsonValue &item : value.toArray())
            result.append(replaced(item, placeholders));
        return result;
    }
    // Numbers, booleans and null pass unchanged, so "type" stays the number 1004.
    return value;
}

// Fills the sample reply with the given account, the current time as the time of the password
// change, and a home page on this machine at the given port.
QJsonObject cannedLogin(const WebCommond::Account &account, int port)
{
    // Parsed on the first call and kept. Later calls only read it, since replaced builds a new
    // object each time.
    static const QJsonObject document = QJsonDocument::fromJson(QByteArray(kCannedLogin)).object();
    const Placeholders placeholders {
        {QStringLiteral("#user_id#"), account.userId},
        {QStringLiteral("#sex#"), QStringLiteral("B")},
        {QStringLiteral("#domain#"), account.domain},
        {QStringLiteral("#m_pwd_modify_time#"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {QStringLiteral("#home_url#"), QStringLiteral("http://127.0.0.1:%1/home.html").arg(port)},
    };
    return replaced(document, placeholders);
}

} // namespace

// Plays the application server for the internal application, choosing the reply by the path. A
// path that matches none of the branches gets an empty object, and the result is true in each
// case.
bool WebCommond::doInterApp(work_request &req, QString path)
{
    // One copy for the whole request, so the user ID, password and domain in a reply belong
    // together. The "this->" is needed: the new variable already hides the method of the same name
    // here.
    const Account account = this->account();
    QJsonObject reply;
    // The two login names must end the path, while the query further down may have text after its
    // name.
    if (path.endsWith(QLatin1String("safeport/login.do"))) {
        // The internal application only wants a cookie to send back; nothing checks it.
        reply = {{QStringLiteral("cookie_result"), QStringLiteral("QPLMTNROBYGCUVZIKDHJWFAE")}};
    } else if (path.endsWith(QLatin1String("mobile/login.do"))) {
        const QString phone = textParameter(req, "phone");
        const QString pwd = textParameter(req, "pwd");
        qDebug().noquote() << "doInterApp: login of" << phone;
        // Without an account the login is refused before the passwords are compared; two empty
        // passwords would otherwise match. The records in the reply come from the kept account,
        // not from the request.
        if (!account.userId.isEmpty() && pwd == account.password)
            reply = cannedLogin(account, listeningPort());
        else
            reply = {{QStringLiteral("type"), 1004},
                     {QStringLiteral("success"), false},
                     {QStringLiteral("error"), QStringLiteral("2021")},
                     {QStringLiteral("errorStr"), QStringLiteral("LOGIN_PASSWRD_ERROR")}};
    } else if (path.contains(QLatin1String("mobile/queryBindByPhone.do"))) {
        // The kept account is returned as the binding, with the user ID serving as both spId and
        // spPhone.
        if (!account.userId.isEmpty())
            reply = {{QStringLiteral("type"), 1005},
                     {QStringLiteral("success"), true},
                     {QStringLiteral("spId"), account.userId},
                     {QStringLiteral("spPwd"), account.password},
                     {QStringLiteral("spPhone"), account.userId},
                     {QStringLiteral("m_domain"), account.domain}};
        else
            reply = {{QStringLiteral("type"), 1005},
                     {QStringLiteral("success"), false},
                     {QStringLiteral("error"), QStringLiteral("2021")},
                     {QStringLiteral("errorStr"), QStringLiteral("sip not exists")}};
    }
    replyObject(req, reply, QJsonDocument::Compact);
    return true;
}
