// The command object's earlier way of serving local clients, which nothing calls any more: the JSON
// command API registers, sends call events and changes profiles now. Kept working as it was.

#include "webcommond.h"

#include "buildinserver.h"

#include "common/logredact.h"
#include "sdkapi/calleventbinding.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>

namespace {
QString now()
{
    // Local time on a 24-hour clock with no zone offset, so five past two in the afternoon ends in
    // 14:05:00. Clients get it as plain text in the call state frames.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
} // namespace

// Adds a profile built from the request, makes sure SDK events reach this object, stores the login
// values and then logs in again. The result is true whenever these steps have run and says nothing
// about the login itself: the registration code goes to clients separately, through
// registerSipStatusChanged.
bool WebCommond::doRegister(QJsonObject &data)
{
    // A key that is missing or not a string gives an empty string, and a port that is missing or
    // not a JSON number gives 0; neither stops the registration.
    const QString sipaddr = data.value(QLatin1String("sipaddr")).toString();
    const int port = data.value(QLatin1String("port")).toInt();
    const QString userid = data.value(QLatin1String("userid")).toString();
    const QString pwd = data.value(QLatin1String("pwd")).toString();
    const QString domain = data.value(QLatin1String("domain")).toString();
    qDebug() << "obj.length()" << data.length() << sipaddr;
    qDebug().noquote() << "sipaddr:" << sipaddr << "port:" << port << "usreid:" << userid
                       << "pwd:" << LogRedact::mask(pwd) << "domine:" << domain;

    // The profile points its application and message addresses at this server's actual port.
    const int serverPort = listeningPort();
    // The request fills only f and g, and the server's port goes into b and c; the rest is fixed.
    // With sipaddr pbx and port 5060, f becomes pbx:5060.
    const QJsonObject profile {
        {QStringLiteral("a"), QStringLiteral("WebAdded")},
        {QStringLiteral("b"), QStringLiteral("127.0.0.1:%1").arg(serverPort)},
        {QStringLiteral("c"), QStringLiteral("http://127.0.0.1:%1/internal_app/").arg(serverPort)},
        {QStringLiteral("d"), QStringLiteral("0:0")},
        {QStringLiteral("e"), QStringLiteral("0:0")},
        {QStringLiteral("f"), QStringLiteral("%1:%2").arg(sipaddr).arg(port)},
        {QStringLiteral("g"), domain},
        {QStringLiteral("h"), QStringLiteral("tcp")},
        {QStringLiteral("i"), QStringLiteral("0")},
        {QStringLiteral("j"), QStringLiteral("0")},
        {QStringLiteral("k"), QStringLiteral("0")},
        {QStringLiteral("l"), QStringLiteral("0:0")},
    };
    PhoneSettings::instance()->addScancodeProfile(QString::fromUtf8(QJsonDocument(profile).toJson(QJsonDocument::Compact)));
    // Bound before the login below, so that events it causes already have a receiver. The flag
    // keeps later registrations from connecting again.
    if (!m_bound.load())
        bindSdkEvents();
    SoftPhoneManager::s_setValue(QStringLiteral("phone"), userid);
    SoftPhoneManager::s_setValue(QStringLiteral("pwd"), pwd);
    SoftPhoneManager::s_setValue(QStringLiteral("no_contacts"), QStringLiteral("yes"));
    // It takes no arguments, so the user and password have to be stored before this call.
    relogin();
    return true;
}

// Each call connects again, so a second one would send every event twice.
void WebCommond::bindSdkEvents()
{
    connectCallEvents(SoftPhoneSDKFactory::getSoftphoneSDKInstace(), this);
    // Set only once the connections are made; nothing here clears it, so one binding serves later
    // registrations too.
    m_bound.store(true);
}

// Field names and values come from the request: the settings object writes only its own profile
// columns, with bound values.
bool WebCommond::doSettings(work_request &req, QJsonArray &profiles)
{
    const QString action = textParameter(req, "action");
    qDebug() << "action=" << action;
    PhoneSettings *settings = PhoneSettings::instance();
    if (action == QLatin1String("change")) {
        const int profileId = int(numberParameter(req, "profile_id"));
        // The id read above applies to each pair of the body. Only the first equals sign
        // separates, so name=a=b sets name to a=b, and a pair without one is a field name with an
        // empty value.
        for (const QByteArray &pair : req.raw.split('&')) {
            const int equals = pair.indexOf('=');
            const QString field = QString::fromUtf8(equals < 0 ? pair : pair.left(equals));
            const QString value = equals < 0 ? QString() : QString::fromUtf8(pair.mid(equals + 1));
            qDebug().noquote() << "fieldName=" << field << " fieldValue=" << LogRedact::value(field, value);
            // This names the profile to change and is not itself a field to save. No other name is
            // filtered here.
            if (field == QLatin1String("profile_id"))
                continue;
            // One call per pair, in request order: a field given twice is saved twice, the later
            // value last.
            SdkInterface::saveProfileField(profileId, field, value);
        }
    } else if (action == QLatin1String("create")) {
        settings->addNewProfile(textParameter(req, "profile_name"));
    } else if (action == QLatin1String("delete")) {
        settings->deleteProfile(int(numberParameter(req, "profile_id")));
    }
    // Runs for an unknown or empty action too, which therefore just returns the current list.
    // Reloading comes after the changes so that the list read next can show them.
    settings->reloadProfileList();
    profiles = SdkInterface::profileList();
    return true;
}

// The call and registration slots below build their JSON object and send it through here, so a
// change to how frames go out needs only this one place.
void WebCommond::callStateFrame(QJsonObject event)
{
    stateInfo(event);
}

void WebCommond::callIsMakingSlot(QString calleeAddr, int)
{
    // Unlike the call state frames, this one has its own command, makecall, and carries no time.
    callStateFrame({{QStringLiteral("command"), QStringLiteral("makecall")},
                    {QStringLiteral("state"), QStringLiteral("拨号成功")},
                    {QStringLiteral("num"), calleeAddr}});
}

// Here state is a number and the text is in status, as in the ended frame; the incoming, media and
// video frames put text in state and have no status. A client has to accept both types under the
// same key.
void WebCommond::callIsAnsweredSlot(QString calleeAddr, int)
{
    callStateFrame({{QStringLiteral("command"), QStringLiteral("callstate")},
                    {QStringLiteral("num"), calleeAddr},
                    {QStringLiteral("time"), now()},
                    {QStringLiteral("state"), 7},
                    {QStringLiteral("status"), QStringLiteral("Answered")}});
}

void WebCommond::callIsEndedSlot(QString peerAddr, int, int causeCode)
{
    // The only call frame with a causeCode, passed on as the number the event delivered.
    callStateFrame({{QStringLiteral("command"), QStringLiteral("callstate")},
                    {QStringLiteral("num"), peerAddr},
                    {QStringLiteral("time"), now()},
                    {QStringLiteral("state"), 3},
                    {QStringLiteral("status"), QStringLiteral("Ended")},
                    {QStringLiteral("causeCode"), causeCode}});
}

void WebCommond::callingIsComingSlot(QString callerAddr, QString name, int, long, QString)
{
    callStateFrame({{QStringLiteral("command"), QStringLiteral("callstate")},
                    {QStringLiteral("num"), callerAddr},
                    {QStringLiteral("time"), now()},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("state"), QStringLiteral("Incoming")}});
}

void WebCommond::callMediaIsRuningSlot(QString remoteUrl, int)
{
    callStateFrame({{QStringLiteral("command"), QStringLiteral("callstate")},
                    {QStringLiteral("num"), remoteUrl},
                    {QStringLiteral("time"), now()},
                    {QStringLiteral("state"), QStringLiteral("MediaIsRuning")}});
}

void WebCommond::inComingCallHasVideoSlot(QString remoteUrl)
{
    callStateFrame({{QStringLiteral("command"), QStringLiteral("callstate")},
                    {QStringLiteral("num"), remoteUrl},
                    {QStringLiteral("time"), now()},
                    {QStringLiteral("state"), QStringLiteral("ComingCallHasVideo")}});
}

void WebCommond::inComingCallHasOnlyVoiceSlot(QString remoteUrl)
{
    callStateFrame({{QStringLiteral("command"), QStringLiteral("callstate")},
                    {QStringLiteral("num"), remoteUrl},
                    {QStringLiteral("time"), now()},
                    {QStringLiteral("state"), QStringLiteral("ComingCallHasOnlyVoice")}});
}

// Only the code is used: the flag and the text that come with the event are dropped, and the
// reason sent to clients is looked up from the code.
void WebCommond::registerSipStatusChanged(bool, QString, int code)
{
    callStateFrame({{QStringLiteral("command"), QStringLiteral("register")},
                    {QStringLiteral("code"), code},
                    {QStringLiteral("reason"), SdkInterface::registerReason(code)}});
}

// This slot and the two after it take their events and do nothing, so no frame reaches clients for
// them.
void WebCommond::aviableCallInfoListSlot(AviableCallInfoList) {}

void WebCommond::sipConnectionQualitySlot(int, int) {}

void WebCommond::videoStreamIsRuning() {}
