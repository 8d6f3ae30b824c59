// The route table of the local web command API: every HTTP request that is not a WebSocket upgrade.

#include "webcommond.h"

#include "buildinserver.h"
#include "fileencryption.h"

#include "app/appstate.h"
#include "common/logredact.h"
#include "customized_version/customizedversion.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "message/instancemessage.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "phone/phonecall.h"
#include "phoneqapplication.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The text "/call" and "/notfi_callback_me" send when isNumber turns a number down.
const char kNumberRefused[] = "The number length is insufficient or contains characters";

// A JSON string literal, quotes included, as QJsonDocument writes it. ASCII text, which the
// replies of every request mostly are, is escaped here without building a document.
QByteArray jsonString(const QString &text)
{
    QByteArray out;
    // Room for the text and its two quotes, which is exact as long as nothing needs escaping.
    out.reserve(text.size() + 2);
    out += '"';
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // The first character beyond ASCII drops what was built so far and hands the whole text to
        // QJsonDocument, so the two ways of escaping are not mixed in one literal.
        if (u >= 0x80) {
            const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
            // Cuts the brackets off a one-element array and leaves the literal with its quotes:
            // for "é" the array takes 6 bytes in UTF-8, and the 4 bytes from index 1 are the
            // quoted letter.
            return array.mid(1, array.size() - 2);
        }
        if (u >= 0x20 && u != '"' && u != '\\') {
            out += char(u);
            continue;
        }
        // Starts the escape; the switch adds what follows the backslash.
        out += '\\';
        switch (u) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '\b':
            out += 'b';
            break;
        case '\f':
            out += 'f';
            break;
        case '\n':
            out += 'n';
            break;
        case '\r':
            out += 'r';
            break;
        case '\t':
            out += 't';
            break;
        default:
            out += "u00";
            out += "0123456789abcdef"[u >> 4];
            out += "0123456789abcdef"[u & 0xf];
        }
    }
    out += '"';
    return out;
}

bool isNumber(const QString &text)
{
    // Compiled once. Without the option for Unicode properties \d stands for the ASCII digits, and
    // the plus refuses an empty text; "+49" and "12 34" fail as well.
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    return digits.match(text).hasMatch();
}

// Pages may open web addresses only: a "file:" or script address would run or show local things.
bool isWebAddress(const QString &address)
{
    // Tolerant parsing accepts addresses with small slips such as unescaped spaces. A text without
    // a scheme, like "page.html", and a scheme without a host, like "http:", are both refused by
    // the test below.
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// Base64 decoded leniently, as text up to its first NUL.
QString fromBase64Text(const QString &base64)
{
    QByteArray bytes = QByteArray::fromBase64(base64.toUtf8());
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

// The voice server "/Talvio" forwards to: "VOICE_SERVER_HOST" of the installation ("host" or
// "host:port"), else the default profile's SIP proxy; port 8443 unless given.
QByteArray voiceServerOrigin()
{
    QString configured = CustomizedVersion::installSetting(QStringLiteral("VOICE_SERVER_HOST")).toString().trimmed();
    // Only the host of the SIP address is used: "sip.local:5061" gives "sip.local", because the
    // port there belongs to SIP and not to the voice server.
    if (configured.isEmpty())
        configured = QUrl(QStringLiteral("https://") + PhoneSettings::instance()->getDefaultProfileConfig().sipServer.serverAddr)
                         .host(QUrl::FullyEncoded);
    // The scheme is put in front so that QUrl splits host and port; on its own, "voice.local:9443"
    // would have its first part read as a scheme.
    const QUrl url(QStringLiteral("https://") + configured);
    // The empty result is the sign for routeTalvio to answer that no voice server is known.
    if (!url.isValid() || url.host().isEmpty())
        return QByteArray();
    QString host = url.host(QUrl::FullyEncoded);
    // QUrl gives an IPv6 host without its brackets, and a colon in the host marks one. They have
    // to be put back before a port can follow: "::1" becomes "[::1]:8443".
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    // Put together from host and port alone, so a path in the setting is dropped. "voice.local"
    // gets port 8443, "voice.local:9443" keeps its own. No slash at the end, since the request's
    // path is appended directly.
    return "https://" + host.toUtf8() + ':' + QByteArray::number(url.port(8443));
}

} // namespace

// Maps the beginning of a path to its handler; routeOf takes the first row that fits. A new route
// whose path begins with an existing prefix must stand above that row: "/call_history" below
// "/call" would not be reached. A handler may serve several rows, as routeLocalAssets does for
// "/local_assets" and "/html", but it then has to tell the prefixes apart itself.
const WebCommond::RouteRow WebCommond::kRoutes[] = {
    {"/local_assets", &WebCommond::routeLocalAssets},
    {"/api/json", &WebCommond::routeApiJson, true},
    {"/WebIsOnline", &WebCommond::routeWebIsOnline},
    {"/Talvio", &WebCommond::routeTalvio},
    {"/notfi_callback_me", &WebCommond::routeCallBackMe, true},
    {"/callstats", &WebCommond::routeCallStats},
    {"/appLogin", &WebCommond::routeAppLogin, true},
    {"/relogin", &WebCommond::routeRelogin, true},
    {"/dtmf", &WebCommond::routeDtmf, true},
    {"/call_state_info", &WebCommond::routeCallStateInfo},
    {"/call", &WebCommond::routeCall, true},
    {"/hangup_call", &WebCommond::routeHangupCall, true},
    {"/play_file", &WebCommond::routePlayFile, true},
    {"/open_page", &WebCommond::routeOpenPage, true},
    {"/open_chart", &WebCommond::routeOpenChart, true},
    {"/settings", &WebCommond::routeSettings, true},
    {"/html", &WebCommond::routeLocalAssets},
    {"/startRecord", &WebCommond::routeStartRecord, true},
    {"/stopRecord", &WebCommond::routeStopRecord, true},
    {"/openMeetingPage", &WebCommond::routeOpenMeetingPage, true},
    {"/openPage", &WebCommond::routeOpenUrl, true},
    {"/openRepository", &WebCommond::routeOpenRepository, true},
    {"/downloadFile", &WebCommond::routeDownloadFile, true},
    {"/obtainGPS", &WebCommond::routeObtainGps},
    {"/sendNotification", &WebCommond::routeSendNotification, true},
    {"/video_webgl/init", &WebCommond::routeOk},
    {"/video_webgl/start", &WebCommond::routeOk},
    {"/internal_app/", &WebCommond::routeInternalApp},
    {"/encryption", &WebCommond::routeEncryption, true},
};

// By prefix and in table order: "/call_state_info" and "/callstats" come before "/call", which
// takes every other path that begins with it.
const WebCommond::RouteRow *WebCommond::routeOf(const QByteArray &path)
{
    for (const RouteRow &row : kRoutes) {
        if (path.startsWith(row.prefix))
            return &row;
    }
    // No row fits; webRequestRecieved turns this into its "not found" reply.
    return nullptr;
}

// Finds the row for the path and runs its handler on this object; the handler sees to the reply
// itself. An unknown path gets a JSON object with code 404. Both cases count as handled, so the
// result is true either way.
bool WebCommond::webRequestRecieved(work_request &req)
{
    qCDebug(lcWebRequests).noquote() << "webRequestRecieved:" << QString::fromLatin1(req.httpMessage.uri);
    // Compared as the bytes of the request, before any percent-decoding.
    if (const RouteRow *row = routeOf(req.httpMessage.uri)) {
        (this->*row->handler)(req);
        return true;
    }
    replyObject(req,
                QJsonObject {{QStringLiteral("code"), 404},
                             {QStringLiteral("reason"), QStringLiteral("url error")},
                             {QStringLiteral("result"), QStringLiteral("not found")}},
                QJsonDocument::Indented);
    return true;
}

// ---- parameters and replies ---------------------------------------------------------------------

QString WebCommond::textParameter(work_request &req, const char *name, int index)
{
    // flagParameter and numberParameter read through this too, so all three look a parameter up in
    // the same way.
    return m_server->getRequestVar(&req.httpMessage, name, index).toString();
}

// Empty text, "0" and "false" in any letter case mean no; everything else means yes, including
// "no" or "off".
bool WebCommond::flagParameter(work_request &req, const char *name)
{
    const QString text = textParameter(req, name);
    return !(text.isEmpty() || text == QLatin1String("0") || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

// Text that is no whole number, or one outside 64 bits, gives 0: "12" is 12, "12a" is 0. Callers
// that narrow the result to int or long do so themselves.
qint64 WebCommond::numberParameter(work_request &req, const char *name, int index)
{
    return textParameter(req, name, index).toLongLong();
}

// Sends a flat object whose values are all strings; a number or nested object has to be turned
// into text first or sent by another method.
void WebCommond::replyMembers(work_request &req, std::initializer_list<std::pair<const char *, QString>> members)
{
    QByteArray body = membersBody(members);
    m_server->replyJsondata(req, body, QStringList());
}

// Members in the order given, compact.
QByteArray WebCommond::membersBody(std::initializer_list<std::pair<const char *, QString>> members)
{
    // Sized once: grown piece by piece, the body was reallocated a few times per reply.
    int size = 2;
    // Two bytes for the braces, and per member six for four quotes, the colon and a comma.
    // {"result":"success"} is reckoned as 2 + 6 + 7 + 6 = 21 bytes and takes 20, having no comma.
    // Escapes and letters beyond ASCII can need more; the array then simply grows.
    for (const auto &member : members)
        size += int(qstrlen(member.first)) + member.second.size() + 6;
    QByteArray body;
    body.reserve(size);
    body += '{';
    for (const auto &member : members) {
        // Longer than the opening brace means that a member is already there, so the first one
        // gets no comma.
        if (body.size() > 1)
            body += ',';
        // The name is written as it stands and must not need escaping; only the value goes through
        // jsonString.
        body.append('"').append(member.first).append("\":", 2).append(jsonString(member.second));
    }
    body += '}';
    return body;
}

void WebCommond::replyStatus(work_request &req, const QString &result, const QString &reason)
{
    replyMembers(req, {{"result", result}, {"reason", reason}});
}

void WebCommond::replyStatus(work_request &req, const QString &result, const QString &reason, const QString &message)
{
    replyMembers(req, {{"result", result}, {"reason", reason}, {"message", message}});
}

// The answer of routes that merely pass a command on. It says that the command was accepted, not
// what came of it.
void WebCommond::replyOk(work_request &req)
{
    replyStatus(req, QStringLiteral("success"), QStringLiteral("command ok"));
}

// QJsonObject keeps its keys sorted, so the members go out in that order, whereas replyMembers
// keeps the order it is given.
void WebCommond::replyObject(work_request &req, const QJsonObject &object, QJsonDocument::JsonFormat format)
{
    QByteArray body = QJsonDocument(object).toJson(format);
    m_server->replyJsondata(req, body, QStringList());
}

// Returns the request's body if it is a JSON object, else a null document, so callers need to test
// isNull only. A missing body, one that cannot be parsed and an array all end as null; an empty
// object "{}" is valid and passes.
QJsonDocument WebCommond::jsonBody(work_request &req, const char *what)
{
    const QByteArray body = m_server->getRequestJsonData(&req.httpMessage);
    if (body.isEmpty()) {
        qWarning().noquote() << "WebCommond:" << what << "without a JSON body";
        return QJsonDocument();
    }
    const QJsonDocument document = parseOutside(body, what);
    // A null document skips this warning and is returned as it is below.
    if (!document.isNull() && !document.isObject()) {
        qWarning().noquote() << "WebCommond:" << what << "is no JSON object";
        return QJsonDocument();
    }
    return document;
}

// ---- the routes ---------------------------------------------------------------------------------

QString WebCommond::localAssetsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/initJavaScript");
}

QString WebCommond::htmlFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/html");
}

void WebCommond::routeLocalAssets(work_request &req)
{
    doFileExplore(req);
}

// The path after the prefix names a file relative to the route's own folder (the web-page bridge's
// loader names its script copies so): an absolute path in addresses would tell pages the account's
// name. Only files inside the folder are served, which the file serving checks after resolving
// links and "..". The server thread runs this for every file request: the folders are looked up
// once, and the path stays in bytes (a byte above 127 in it stands for its Latin-1 letter).
bool WebCommond::doFileExplore(work_request &req)
{
    const QByteArray &uri = req.httpMessage.uri;
    const bool assets = uri.startsWith("/local_assets");
    // 13 and 5 are the lengths of "/local_assets" and "/html" and must follow any change of those
    // prefixes in kRoutes. "/html/js/a.js" leaves "/js/a.js".
    QByteArray path = uri.mid(assets ? 13 : 5);
    // An address that ends in a slash asks for the folder's start page: "/html/" becomes
    // "/index.html" inside the folder.
    if (uri.endsWith('/'))
        path += "index.html";
    path.replace("//", "/");
    // Most paths are plain ASCII; this scan spares them the way through QString and back.
    bool ascii = true;
    for (const char c : qAsConst(path))
        ascii = ascii && uchar(c) < 0x80;
    if (!ascii)
        path = QString::fromLatin1(path).toUtf8();
    const QByteArray &folder = assets ? m_assetsFolder : m_htmlFolder;
    req.reply.code = 198;
    // Nothing is sent from here. The folder goes along as the root against which the file serving
    // checks the resolved path, so it has to be the same folder the path below starts with.
    req.reply.root = folder;
    // The prefix alone names the folder itself, which is no file: the file serving answers 404.
    req.reply.body = folder + (path.startsWith('/') ? "" : "/") + QByteArray::fromPercentEncoding(path);
    return true;
}

void WebCommond::routeApiJson(work_request &req)
{
    QJsonDocument document = jsonBody(req, "\"/api/json\" body");
    if (document.isNull()) {
        replyStatus(req, QStringLiteral("fault"), QStringLiteral("invalid json"));
        return;
    }
    QJsonObject command = document.object();
    // No listener is passed, so whatever the command answers does not reach the caller; the reply
    // below only confirms that the command was handed over. "/settings" is the route that returns
    // an answer.
    SdkInterface::getInstace()->requestRecieved(command, static_cast<SdkInterface::ResponseListener *>(nullptr));
    replyStatus(req, QStringLiteral("success"), QStringLiteral("true"));
}

void WebCommond::routeWebIsOnline(work_request &req)
{
    QByteArray body = kOnlineReply;
    m_server->replyJsondata(req, body, QStringList());
}

void WebCommond::routeTalvio(work_request &req)
{
    const QByteArray origin = voiceServerOrigin();
    if (origin.isEmpty()) {
        qWarning() << "WebCommond: no voice server known, \"/Talvio\" not forwarded";
        replyStatus(req, QStringLiteral("fault"), QStringLiteral("no voice server"));
        return;
    }
    // The path goes along whole, with its "/Talvio" prefix; it begins with the slash that the
    // origin leaves out.
    QByteArray url = origin + req.httpMessage.uri;
    m_server->replyProxyRequest(req, url);
}

void WebCommond::routeCallBackMe(work_request &req)
{
    const QString number = textParameter(req, "number");
    const bool video = flagParameter(req, "video");
    // Here the window comes up before the number is checked, so it also does for a refused one;
    // routeCall checks first.
    WebShowWindow();
    const QString message = QStringLiteral("notfi_callback_me: ") + number;
    // A "/" or wildcard in the number would change the topic.
    if (!isNumber(number))
        replyStatus(req, QStringLiteral("failed"), QLatin1String(kNumberRefused), message);
    else if (notfiCallBackMe(number, video))
        replyStatus(req, QStringLiteral("success"), QStringLiteral("command ok"), message);
    else
        replyStatus(req, QStringLiteral("failed"), QStringLiteral("you are not registered"), message);
}

// Asks the phone with the given number to call the signed-in user back, by publishing a message.
// False means a bad number or nobody signed in. The route has checked the number by then, so for
// it false can only mean that nobody is signed in.
bool WebCommond::notfiCallBackMe(QString number, bool video)
{
    if (!isNumber(number))
        return false;
    // Takes the state only if it exists already and does not create it from this thread; without
    // one, nobody counts as signed in.
    const AppState *state = AppState::existingInstance();
    const QString userId = state ? state->signedInUserid() : QString();
    if (userId.isEmpty())
        return false;
    // Written by hand, so the user ID must go through jsonString. Video is a number and not a
    // boolean: user 1001 with video gives {"user_id":"1001","video":1,"message":""}.
    const QByteArray payload = "{\"user_id\":" + jsonString(userId) + ",\"video\":" + (video ? "1" : "0")
                               + ",\"message\":\"\"}";
    // The number is the last part of the topic, which is why it must consist of digits.
    OSFactory::get_OS_Instance()->publishMeaage(QStringLiteral("CALLBACKME/") + number, QString::fromUtf8(payload));
    return true;
}

void WebCommond::routeCallStats(work_request &req)
{
    doCallStats(req);
}

void WebCommond::doCallStats(work_request &req)
{
    QByteArray body = QByteArray::fromStdString(m_callStats.pullData(0));
    // No statistics yet: an empty object still gives the page something it can parse.
    if (body.isEmpty())
        body = "{}";
    m_server->replyJsondata(req, body, QStringList());
}

void WebCommond::routeAppLogin(work_request &req)
{
    // The reply is sent inside, after a wait that can last over a minute; the result repeats its
    // success member and is not needed here.
    doLogin(req);
}

void WebCommond::routeRelogin(work_request &req)
{
    relogin();
    replyOk(req);
}

void WebCommond::relogin()
{
    emit reloginZorvik();
}

void WebCommond::routeDtmf(work_request &req)
{
    const QString code = textParameter(req, "code");
    if (!code.isEmpty())
        emit cmdDTMF(code);
    replyStatus(req, QStringLiteral("success"), QStringLiteral("command ok"), QStringLiteral("dtmf %1 sent").arg(code));
}

// On the server thread too: a copy under a lock held only for copies, and the change count.
bool WebCommond::replyKeptCallState(work_request &req)
{
    QByteArray body;
    {
        // The text and its change count are read under one lock, so they belong together. A count
        // that differs from the current one means the call state has changed since the text was
        // built.
        QMutexLocker lock(&m_stateReplyLock);
        // None kept yet: a worker asks the program for the first.
        if (m_stateReply.isNull() || m_stateReplyGeneration != SdkInterface::getInstace()->lastStatusGeneration())
            return false;
        // The copy shares its bytes with the kept reply, so the lock is held briefly, and a worker
        // that replaces the kept one later does not alter what is being sent.
        body = m_stateReply;
    }
    m_server->replyJsondata(req, body, QStringList());
    return true;
}

void WebCommond::routeCallStateInfo(work_request &req)
{
    // Asked again although the server thread may have tried before: another worker can have stored
    // a current reply in the meantime.
    if (replyKeptCallState(req))
        return;
    quint64 generation = 0;
    // Fills in the change count that belongs to the returned state, so that the two can be stored
    // as a pair.
    const QJsonObject status = SdkInterface::getInstace()->lastStatus(&generation);
    // The state goes in as a string holding indented JSON, not as a nested object: a caller has to
    // parse the reply and then parse state_info once more. It is built before the lock is taken,
    // to keep the lock short.
    QByteArray body
        = membersBody({{"result", QStringLiteral("success")},
                       {"reason", QStringLiteral("command ok")},
                       {"state_info", QString::fromUtf8(QJsonDocument(status).toJson(QJsonDocument::Indented))}});
    {
        // If one worker read the state at count 4 and another has stored the reply for count 5,
        // the first one's text is not kept, yet it is still sent to its own caller below.
        QMutexLocker lock(&m_stateReplyLock);
        // A worker that read an older state must not put it back over a newer one.
        if (m_stateReply.isNull() || generation >= m_stateReplyGeneration) {
            m_stateReplyGeneration = generation;
            m_stateReply = body;
        }
    }
    m_server->replyJsondata(req, body, QStringList());
}

void WebCommond::routeCall(work_request &req)
{
    const QString number = m_server->getRequestVar(&req.httpMessage, "number", QVariant(QStringLiteral(""))).toString();
    const bool video = flagParameter(req, "video");
    const QString fault = QStringLiteral("fault");
    // All the reasons to refuse come before the window is shown or anything is dialled, so a
    // refused call leaves the program as it was.
    if (!isNumber(number)) {
        replyStatus(req, fault, fault, QLatin1String(kNumberRefused));
        return;
    }
    if (!PhoneCall::instance()) {
        // Without a controller the call would be dropped while the reply said it was placed.
        qWarning() << "WebCommond: \"/call\" before the call controller exists, nothing dialled";
        replyStatus(req, fault, fault, QStringLiteral("call controller not ready"));
        return;
    }
    // Read under the call mutex, not from the list model, which belongs to the main thread.
    long accId = 0;
    int callId = 0;
    // One listed call is enough to refuse a new one. The ids are filled in by the query but not
    // needed.
    if (PhoneCall::firstListedCallOfInstance(&accId, &callId)) {
        replyStatus(req, fault, fault, QStringLiteral("The number of calls is greater than 1"));
        return;
    }
    WebShowWindow();
    WebMakeCall(number, video);
    replyStatus(req, QStringLiteral("success"), QStringLiteral("command ok"), QStringLiteral("call: ") + number);
}

void WebCommond::routeHangupCall(work_request &req)
{
    const int callId = int(numberParameter(req, "callid", -1));
    const long accId = long(numberParameter(req, "accid"));
    // Nothing comes back from here into the reply, which reports that the command was given and
    // not that a call has ended.
    WebHangupCall(accId, callId);
    replyStatus(req, QStringLiteral("success"), QStringLiteral("command ok"), QStringLiteral(""));
}

void WebCommond::routePlayFile(work_request &req)
{
    const QString file = textParameter(req, "filepath");
    const int callId = int(numberParameter(req, "callid"));
    const int accId = int(numberParameter(req, "accid"));
    // Only sounds among the program's resources are played; any other name is logged and dropped.
    PlayFileToCall(file, callId, accId);
    replyStatus(req, QStringLiteral("success"), QStringLiteral("command ok"), QStringLiteral(""));
}

void WebCommond::routeOpenPage(work_request &req)
{
    const QString page = textParameter(req, "page");
    WebShowWindow();
    WebOpenPage(page);
    replyStatus(req, QStringLiteral("success"), QStringLiteral("command ok"), QStringLiteral("open page: ") + page);
}

void WebCommond::routeOpenChart(work_request &req)
{
    const QString name = textParameter(req, "name");
    const QString number = textParameter(req, "number");
    WebShowWindow();
    WebOpenChart(name, number);
    replyStatus(req, QStringLiteral("success"), QStringLiteral("command ok"), QStringLiteral("open chart: ") + number);
}

namespace {
// Keeps the last object the command API hands over for one request.
class LastReply : public SdkInterface::ResponseListener
{
public:
    // Called by the command API with its answer. A second answer replaces the first, so the last
    // one is sent.
    void stateInfo(QJsonObject &message) override
    {
        last = message;
        answered = true;
    }
    QJsonObject last;
    // Tells an answer with an empty object from no answer at all.
    bool answered = false;
};
} // namespace

void WebCommond::routeSettings(work_request &req)
{
    QJsonDocument document = jsonBody(req, "\"/settings\" body");
    if (document.isNull()) {
        replyStatus(req, QStringLiteral("fault"), QStringLiteral("invalid json"));
        return;
    }
    QJsonObject command = document.object();
    LastReply listener;
    // The listener lives on this stack frame, so the API may use it only until this call returns.
    // A command that answers later could not be served this way.
    SdkInterface::getInstace()->requestRecieved(command, &listener);
    // A command the API does not know answers nothing: the server then tells the caller so.
    if (listener.answered)
        replyObject(req, listener.last, QJsonDocument::Indented);
}

void WebCommond::routeStartRecord(work_request &req)
{
    const QString name = textParameter(req, "file_name");
    qDebug().noquote() << "WebCommond::webRequestRecieved : startRecordSignal" << name;
    // The name is passed on as it came; the recording itself is left to whoever receives the
    // signal.
    emit startRecordSignal(name);
    replyOk(req);
}

void WebCommond::routeStopRecord(work_request &req)
{
    qDebug() << "WebCommond::webRequestRecieved : stopRecord";
    emit stopRecordSignal();
    replyOk(req);
}

void WebCommond::routeOpenMeetingPage(work_request &req)
{
    qDebug() << "WebCommond::webRequestRecieved : openMeetingPage";
    openMeetingPage();
    replyOk(req);
}

void WebCommond::routeOpenUrl(work_request &req)
{
    // Here the address comes Base64-encoded, whereas "/downloadFile" takes it as plain text.
    const QString address = fromBase64Text(textParameter(req, "url"));
    // Logged through LogRedact, not as the raw address.
    qDebug().noquote() << "WebCommond::webRequestRecieved : openPage" << LogRedact::url(QUrl(address));
    // Checked on the decoded text, since that is what will be opened.
    if (!isWebAddress(address)) {
        qWarning().noquote() << "WebCommond: \"/openPage\" refused an address that is no web address";
        replyStatus(req, QStringLiteral("fault"), QStringLiteral("url not allowed"));
        return;
    }
    openUrl(address);
    replyOk(req);
}

void WebCommond::routeOpenRepository(work_request &req)
{
    qDebug() << "WebCommond::webRequestRecieved : openRepository";
    openRepository();
    replyOk(req);
}

void WebCommond::routeDownloadFile(work_request &req)
{
    const QString address = textParameter(req, "url");
    qDebug().noquote() << "WebCommond::webRequestRecieved : downloadFile, url:" << LogRedact::url(QUrl(address));
    // The same rule as for "/openPage". It has to stand before the posted call below, which hands
    // the address to the desktop without a further check.
    if (!isWebAddress(address)) {
        qWarning().noquote() << "WebCommond: \"/downloadFile\" refused an address that is no web address";
        replyStatus(req, QStringLiteral("fault"), QStringLiteral("url not allowed"));
        return;
    }
    // The desktop's URL handlers belong to the GUI thread.
    PhoneQApplication::postToMainThread([address] { QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode)); });
    replyOk(req);
}

void WebCommond::routeObtainGps(work_request &req)
{
    qDebug() << "WebCommond::webRequestRecieved : obtainGPS";
    SoftPhoneManager *manager = SoftPhoneManager::instance();
    // No position is known yet, so locating is started. The reply does not wait for it and carries
    // what the manager holds now; a caller that gets an empty address can ask again later.
    if (manager->getPosition_addr().isEmpty()) {
        QJsonObject start {{QStringLiteral("command"), QStringLiteral("location_start")}};
        SdkInterface::getInstace()->requestRecieved(start, static_cast<SdkInterface::ResponseListener *>(nullptr));
    }
    qDebug() << "obtainGPS.. ";
    const QJsonObject gps {{QStringLiteral("addr"), manager->getPosition_addr()},
                           {QStringLiteral("latitude"), manager->getLatitude()},
                           {QStringLiteral("longitude"), manager->getLongitude()}};
    const QJsonObject wifi = OSFactory::get_OS_Instance()->getCurrentWifi();
    // Joined by hand from two finished objects, which keeps "result" in front; a QJsonObject would
    // sort it between "gps" and "wifi".
    QByteArray body = "{\"result\":\"success\",\"gps\":" + QJsonDocument(gps).toJson(QJsonDocument::Indented)
                      + ",\"wifi\":" + QJsonDocument(wifi).toJson(QJsonDocument::Indented) + '}';
    m_server->replyJsondata(req, body, QStringList());
}

void WebCommond::routeSendNotification(work_request &req)
{
    // The list of phones is handed on as the one text it arrived as. A send_type that is no number
    // becomes 0.
    sendNoticeTo(textParameter(req, "phone_list"), int(numberParameter(req, "send_type")), textParameter(req, "title"));
    replyOk(req);
}

void WebCommond::routeOk(work_request &req)
{
    // Nothing is started or prepared for the "/video_webgl/" paths; their callers just get a
    // success.
    replyOk(req);
}

void WebCommond::routeInternalApp(work_request &req)
{
    // Latin-1 maps each byte to one character, so no path fails to convert; the names doInterApp
    // looks for are plain ASCII.
    const QString path = QString::fromLatin1(req.httpMessage.uri);
    qDebug().noquote() << "WebCommond::webRequestRecieved : doInterApp, url:" << path;
    doInterApp(req, path);
}

// The document-label form protocol: one method on one local file, answered with the operation's
// result and a reason. Methods are matched exactly; anything else keeps the first reply.
void WebCommond::routeEncryption(work_request &req)
{
    const QString fileName = textParameter(req, "fileName");
    const QString method = textParameter(req, "method");
    qInfo().noquote() << "encryption fileName:" << fileName;
    qInfo().noquote() << "encryption method:" << method;

    // The label fields are read for every method; only "SL_BindFileLabel" uses them.
    struct Fields
    {
        QString fileName;
        QString fromId;
        int level;
    };
    using Operation = int (*)(FileEncryption &, const Fields &, QString *info);
    // One row per method. run calls the matching operation with the fields it needs and ignores
    // the others; failure is the reason sent when the operation returns -1.
    struct Method
    {
        const char *name;
        Operation run;
        const char *failure;
    };
    // The lambdas capture nothing and so convert to plain function pointers, which lets the table
    // be built once and shared by all requests. A new method needs just a row here, unless it
    // fills in info, which is tied to its name below.
    static const Method kMethods[] = {
        {"SL_GetFileLevel", [](FileEncryption &e, const Fields &f, QString *) { return e.getLevel(f.fileName); },
         "可能这不是一个密标文件"},
        {"SL_IsLabelledFile", [](FileEncryption &e, const Fields &f, QString *) { return e.isEnLable(f.fileName, nullptr); },
         "失败,确定它是一个正确的路径？"},
        {"SL_GetFileStatus", [](FileEncryption &e, const Fields &f, QString *) { return e.getFileState(f.fileName); },
         "可能这不是一个密标文件"},
        {"SL_RemoveFileLabel", [](FileEncryption &e, const Fields &f, QString *) { return e.denFile(f.fileName); }, "失败"},
        {"SL_BindFileLabel",
         [](FileEncryption &e, const Fields &f, QString *) { return e.enFile(f.fileName, f.fromId, f.level); }, "失败"},
        {"getEnFileInfo", [](FileEncryption &e, const Fields &f, QString *info) { return e.getEnFileInfo(f.fileName, *info); },
         "失败"},
    };
    // These two values are the reply to an unknown method: {"Result":-1,"reason":"error"}.
    int result = -1;
    QString reason = QStringLiteral("error");
    QString info;
    bool withInfo = false;
    for (const Method &known : kMethods) {
        if (method != QLatin1String(known.name))
            continue;
        // Read once the method is known. A level that is no number becomes 0.
        const Fields fields {fileName, textParameter(req, "fromId"), int(numberParameter(req, "level"))};
        FileEncryption encryption;
        result = known.run(encryption, fields, &info);
        // Only -1 counts as a failure. Any other value, 0 included, is the operation's own result,
        // such as a level or a state, and goes out with "ok".
        reason = result == -1 ? QString::fromUtf8(known.failure) : QStringLiteral("ok");
        // Depends on the method and not on its success, so a failed query still has an info
        // member.
        withInfo = method == QLatin1String("getEnFileInfo");
        break;
    }
    // Put together as text because info already is JSON and must go in unquoted; in a QJsonObject
    // it would become a string unless parsed first. A getEnFileInfo that returns 0 and fills in
    // nothing gives {"Result":0,"info":{},"reason":"ok"}.
    QByteArray body = "{\"Result\":" + QByteArray::number(result);
    // An info text is an object placed as a value; nothing filled in is an empty object.
    if (withInfo)
        body += ",\"info\":" + (info.isEmpty() ? QByteArray("{}") : info.toUtf8());
    // The failure texts are not ASCII, so jsonString takes its way through QJsonDocument for them.
    body += ",\"reason\":" + jsonString(reason) + '}';
    m_server->replyJsondata(req, body, QStringList());
}
