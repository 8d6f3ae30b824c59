/*
 * Runs a JSON command interface: a command comes in as text or as an object, is matched by name
 * against a table, and its handler acts on the settings, the call controller or a module. A
 * handler answers the listener passed with the command or signals the rest of the program. Call,
 * registration and module events take another path: they become JSON objects delivered to the
 * bound listeners. m_lock guards the listener slots, the last call state and the record of bound
 * modules, and it is released before listeners are called.
 */
#include "sdkinterface.h"

#include "calleventbinding.h"

#include "common/logredact.h"
#include "database/SqlQueryModel.h"
#include "jsoncheck/outsidejson.h"
#include "korvanephoneimpl/abstractsoftphonesdk.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "message/instancemessage.h"
#include "phone/phonecall.h"
#include "phoneqapplication.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QStringList>

#include <algorithm>

namespace {
const char kTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

// Columns whose values are numbers: written bare, every other column quoted.
const QStringList kBareColumns = {
    QStringLiteral("sip_auth_with_doman"), QStringLiteral("directsip"), QStringLiteral("useIMS3GPP"),
    QStringLiteral("isDefault"),           QStringLiteral("isBuildIn"),
};

// The one-call listener of the callback form of requestRecieved.
class CallbackListener : public SdkInterface::ResponseListener
{
public:
    explicit CallbackListener(std::function<void(QJsonObject &)> callback)
        : m_callback(std::move(callback))
    {
    }
    void stateInfo(QJsonObject &message) override
    {
        // Calling an empty std::function would throw, so a caller that wants no reply may pass
        // one.
        if (m_callback)
            m_callback(message);
    }

private:
    std::function<void(QJsonObject &)> m_callback;
};

QString now()
{
    return QDateTime::currentDateTime().toString(QLatin1String(kTimeFormat));
}

QString compactForLog(const QJsonObject &object)
{
    // The compact form keeps a command on one log line, and the text goes through LogRedact before
    // it is logged.
    return LogRedact::text(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

} // namespace

// The list model belongs to the main thread.
QJsonArray SdkInterface::profileList()
{
    QJsonArray list;
    // Capturing list by reference works only because the call waits until the lambda has run.
    // Without a model the array stays empty.
    PhoneQApplication::runInMainThreadAndWait([&list] {
        if (SqlQueryModel *model = PhoneSettings::instance()->getProfileModel())
            list = model->toJson();
    });
    return list;
}

// The reload and the listing in one visit to the main thread: each visit from a worker is a
// round trip through both event loops.
QJsonArray SdkInterface::reloadedProfileList()
{
    QJsonArray list;
    PhoneQApplication::runInMainThreadAndWait([&list] {
        PhoneSettings *settings = PhoneSettings::instance();
        settings->reloadProfileList();
        list = settings->profileListJson();
    });
    return list;
}

// Saves one edited field of a profile. Setting isDefault to "1" goes through setProfileDefault;
// another value, such as "0", is saved like an ordinary field. The last argument asks for quoting:
// false for a name in kBareColumns, true for the rest.
void SdkInterface::saveProfileField(int profileId, const QString &field, const QString &value)
{
    PhoneSettings *settings = PhoneSettings::instance();
    if (field == QLatin1String("isDefault") && value == QLatin1String("1"))
        settings->setProfileDefault(profileId);
    else
        settings->saveCurrentEditingData(profileId, field, value, !kBareColumns.contains(field));
}

// Tried from the top, and the first match wins. With false the whole name must be equal; with true
// it need only begin with the entry, so "settings_change" and "settings_create" both reach
// doSettings, while "makecall_x" matches nothing. A prefix entry must not stand above a longer
// name that begins with it.
const SdkInterface::ApiSubCommand SdkInterface::api_sub_commands[] = {
    {"login", &SdkInterface::doLogin, false},
    {"register", &SdkInterface::doRegister, false},
    {"makecall", &SdkInterface::doMakeCall, false},
    {"conference", &SdkInterface::doConferences, true},
    {"module", &SdkInterface::doModel, true},
    {"location_start", &SdkInterface::doLocationStart, true},
    {"settings", &SdkInterface::doSettings, true},
};

SdkInterface *SdkInterface::getInstace()
{
    // C++11 runs the initialiser once even when several threads make the first call. Nothing here
    // deletes the object, so pointers to it stay valid.
    static SdkInterface *const instance = new SdkInterface();
    return instance;
}

SdkInterface::SdkInterface()
{
    // Queued whichever thread emits, so that the listeners always hear the page on the main thread.
    connect(this, &SdkInterface::eventNotify, this, &SdkInterface::eventNotifySlot, Qt::QueuedConnection);
}

// ---- commands -----------------------------------------------------------------------------------

void SdkInterface::requestRecieved(const QString &json, ResponseListener *listener)
{
    const QByteArray text = json.toUtf8();
    OutsideJson::Verdict verdict = OutsideJson::NotJson;
    const QJsonDocument document = OutsideJson::parse(text, &verdict);
    // A rejected text, or one whose top level is not an object, such as "[1]", ends here: the log
    // gets its size and the reason, not its content, and the listener hears nothing.
    if (verdict != OutsideJson::Accepted || !document.isObject()) {
        qWarning() << "SdkInterface::requestRecieved: command of" << text.size() << "bytes dropped:"
                   << (verdict != OutsideJson::Accepted ? OutsideJson::describe(verdict) : "not an object");
        return;
    }
    QJsonObject command = document.object();
    qDebug().noquote() << "SdkInterface::requestRecieved:" << compactForLog(command);
    requestRecieved(command, listener);
}

// Runs the handler on the calling thread before it returns. A missing or unknown name matches no
// entry and returns without a reply.
void SdkInterface::requestRecieved(QJsonObject &command, ResponseListener *listener)
{
    const QString name = command.value(QLatin1String("command")).toString();
    qDebug() << "SdkInterface::requestRecieved:" << name;
    const QByteArray utf8 = name.toUtf8();
    for (const ApiSubCommand &row : api_sub_commands) {
        const bool matches = row.prefix ? name.startsWith(QLatin1String(row.name)) : utf8 == row.name;
        if (matches) {
            (this->*row.handler)(command, listener);
            return;
        }
    }
}

void SdkInterface::requestRecieved(QJsonObject &command, std::function<void(QJsonObject &)> callback)
{
    // This listener lives on the stack, so a handler may use it only during the call. One that
    // kept the pointer for a later reply would be left with a dangling pointer.
    CallbackListener listener(std::move(callback));
    requestRecieved(command, &listener);
}

// Only emits login and gives the listener no reply. A missing field becomes an empty string, a
// missing isSip 0.
void SdkInterface::doLogin(QJsonObject &command, ResponseListener *)
{
    const QJsonObject data = command.value(QLatin1String("data")).toObject();
    emit login(data.value(QLatin1String("userid")).toString(), data.value(QLatin1String("pwd")).toString(),
               data.value(QLatin1String("isSip")).toInt(0), data.value(QLatin1String("domain")).toString(),
               data.value(QLatin1String("renderId")).toString(), data.value(QLatin1String("renderName")).toString());
}

// Stores the sent data as a profile, keeps the account in the settings and asks for a new login.
// The relogin signal comes last, when the profile, the event binding and the extra heads are in
// place. The listener gets no reply here; registration results go to the bound listeners as
// "register" events.
void SdkInterface::doRegister(QJsonObject &command, ResponseListener *)
{
    const QJsonObject data = command.value(QLatin1String("data")).toObject();
    const auto text = [&data](const char *key) { return data.value(QLatin1String(key)).toString(); };
    const QString sipaddr = text("sipaddr");
    const int port = data.value(QLatin1String("port")).toInt(0);
    const QString userid = text("userid");
    const QString pwd = text("pwd");
    const QString domain = text("domain");
    QString sipAppAddr = text("sipAppAddr");
    QString messageAddr = text("messageAddr");
    const QString extraHeads = text("extraHeads");
    QString conferenceAddr = text("conference_addr");
    QString imAddr = text("im_addr");
    QString pushAddr = text("push_addr");

    // Addresses left out are built from sipaddr: "host" gives "host:8061" here and "host:1883" for
    // the next two.
    if (conferenceAddr.isEmpty())
        conferenceAddr = QStringLiteral("%1:8061").arg(sipaddr);
    if (imAddr.isEmpty())
        imAddr = QStringLiteral("%1:1883").arg(sipaddr);
    if (pushAddr.isEmpty())
        pushAddr = QStringLiteral("%1:1883").arg(sipaddr);
    // These two fall back to stored settings instead of being built from sipaddr.
    if (sipAppAddr.isEmpty())
        sipAppAddr = SoftPhoneManager::s_value(QStringLiteral("interal_SipAppAddr")).toString();
    if (messageAddr.isEmpty())
        messageAddr = SoftPhoneManager::s_value(QStringLiteral("interal_messageAddr")).toString();

    // The letters are the keys of the profile that addScancodeProfile receives as JSON text, so
    // each value must stay under its letter. Entry f joins address and port: "host" and 5060 give
    // "host:5060".
    const QJsonObject letters {
        {QStringLiteral("a"), QStringLiteral("WebAdded")},
        {QStringLiteral("b"), sipAppAddr},
        {QStringLiteral("c"), messageAddr},
        {QStringLiteral("d"), imAddr},
        {QStringLiteral("e"), pushAddr},
        {QStringLiteral("f"), QStringLiteral("%1:%2").arg(sipaddr).arg(port)},
        {QStringLiteral("g"), domain},
        {QStringLiteral("h"), QStringLiteral("tcp")},
        {QStringLiteral("i"), QStringLiteral("0")},
        {QStringLiteral("j"), QStringLiteral("0")},
        {QStringLiteral("k"), QStringLiteral("0")},
        {QStringLiteral("l"), conferenceAddr},
    };
    const QJsonObject profile {{QStringLiteral("configList"), letters}};
    PhoneSettings::instance()->addScancodeProfile(QString::fromUtf8(QJsonDocument(profile).toJson()));

    // Bound before the login is asked for, so that its registration events find the slots
    // connected; a repeated command leaves the binding as it is.
    bindSdkEvents();

    SoftPhoneManager::s_setValue(QStringLiteral("phone"), userid);
    SoftPhoneManager::s_setValue(QStringLiteral("pwd"), pwd);
    SoftPhoneManager::s_setValue(QStringLiteral("no_contacts"), QStringLiteral("yes"));

    // Heads sent with the command replace the stored ones; without any, those stored by an earlier
    // command are used again. If both are empty, setExtraHeads is not called.
    QString heads = extraHeads;
    if (!heads.isEmpty())
        SoftPhoneManager::s_setValue(QStringLiteral("extraHeads"), heads);
    else
        heads = SoftPhoneManager::s_value(QStringLiteral("extraHeads")).toString();
    if (!heads.isEmpty())
        AbstractSoftphoneSDK::setExtraHeads(heads);

    emit reloginZorvik();
}

void SdkInterface::doMakeCall(QJsonObject &command, ResponseListener *listener)
{
    const QJsonObject data = command.value(QLatin1String("data")).toObject();
    const QString num = data.value(QLatin1String("num")).toString();
    const bool voice = data.value(QLatin1String("voice")).toBool(false);
    const QString extraHeads = data.value(QLatin1String("extraHeads")).toString();
    if (!extraHeads.isEmpty()) {
        SoftPhoneManager::s_setValue(QStringLiteral("extraHeads"), extraHeads);
        AbstractSoftphoneSDK::setExtraHeads(extraHeads);
    }
    const QString msg = voice ? QStringLiteral("正在拨打语音电话") : QStringLiteral("正在拨打视频电话");
    qDebug().noquote() << msg;
    // The controller comes with the main page; before it there is nobody to dial.
    bool dialled = false;
    // WebMakeCall gets the opposite of voice: a command without the field has voice false and
    // passes true.
    if (PhoneCall::instance())
        dialled = PhoneCall::WebMakeCall(num, !voice);
    else
        qWarning() << "SdkInterface: makecall before the call controller exists, nothing dialled";
    // msg was chosen before dialling and reads the same when nothing was dialled, so the outcome
    // is in ret alone. Progress follows as events.
    if (listener) {
        QJsonObject reply {{QStringLiteral("ret"), dialled}, {QStringLiteral("msg"), msg}};
        listener->stateInfo(reply);
    }
}

void SdkInterface::doConferences(QJsonObject &command, ResponseListener *)
{
    // The whole command is passed on, because the prefix match lets through any name that begins
    // with "conference" and the receiver has to tell them apart.
    emit conferences(command);
}

void SdkInterface::doLocationStart(QJsonObject &, ResponseListener *)
{
    emit locationStart();
}

void SdkInterface::doModel(QJsonObject &command, ResponseListener *listener)
{
    const QStringList parts = command.value(QLatin1String("command")).toString().split(QLatin1Char('_'));
    // The module name is the second part: "module_im_send" gives "im". A name without an
    // underscore, or with a second part shorter than two characters, is dropped without a reply.
    if (parts.size() < 2 || parts.at(1).size() < 2)
        return;
    const QString module = parts.at(1);
    // value() gives Undefined for an absent key, and inserting Undefined into a report would
    // remove the key; Null keeps it there.
    const QJsonValue userData = command.contains(QLatin1String("user_data"))
        ? command.value(QLatin1String("user_data"))
        : QJsonValue(QJsonValue::Null);
    // Comes before the command runs, so that a report the module sends while handling it can
    // already be forwarded.
    bindModelAsyncCallback(module, userData);

    QJsonObject reply;
    // The module gets a null reply pointer when nobody listens. With a listener, the reply goes
    // out only if commandMod returns true.
    const bool handled = PluginManager::instance()->commandMod(module, command, listener ? &reply : nullptr);
    if (handled && listener)
        listener->stateInfo(reply);
}

// Registers, at most once per module name, a handler that forwards the module's reports to the
// bound listeners. The handler captures userData, so each report carries the user_data of the
// command that made the binding.
void SdkInterface::bindModelAsyncCallback(const QString &name, const QJsonValue &userData)
{
    // Held over the whole check and registration, so that two threads with the same new name
    // cannot both take a handler slot. m_lock is taken only around the map: deliver needs it too,
    // and a report arriving during the registration would otherwise block.
    QMutexLocker registration(&m_registrationLock);
    {
        QMutexLocker lock(&m_lock);
        if (m_modelCallbacks.contains(name))
            return;
    }
    // The host's handler slots are few and never freed: a name without a module (a caller's typo,
    // a module not installed) must not take one. A later command binds once the module is there.
    if (!PluginManager::instance()->pluginExist(name))
        return;
    PluginManager::RequestHandler handler = [this, userData](const char *, void *in, unsigned long, void *,
                                                             unsigned long *) {
        if (!in)
            return;
        // The module's own object is changed here, and it has to be a QJsonObject, since the cast
        // cannot check it.
        QJsonObject &report = *static_cast<QJsonObject *>(in);
        report.insert(QStringLiteral("user_data"), userData);
        deliver(report);
    };
    const int index = PluginManager::instance()->registerModReqHandles(name, handler);
    // A failure is not recorded in the map, so the next command for this module tries again.
    if (index < 0) {
        qWarning() << "SdkInterface: reports of module" << name << "not forwarded yet, no handler slot";
        return;
    }
    QMutexLocker lock(&m_lock);
    m_modelCallbacks.insert(name, PluginManager::RequestHandleData {index, name, handler});
}

// Applies a change, a creation or a deletion, then answers with the reloaded profile list. Any
// other name that begins with "settings" changes nothing and simply gets the list.
void SdkInterface::doSettings(QJsonObject &command, ResponseListener *listener)
{
    const QString action = command.value(QLatin1String("command")).toString();
    const QString userData = command.value(QLatin1String("user_data")).toString();
    qDebug() << "action=" << action;
    const QJsonObject data = command.value(QLatin1String("data")).toObject();
    PhoneSettings *settings = PhoneSettings::instance();

    if (action == QLatin1String("settings_change")) {
        const int profileId = data.value(QLatin1String("profile_id")).toInt(0);
        // Each key except profile_id names a field to save. Values have to be JSON strings, since
        // toString turns a bare number into an empty string: "1" is saved as 1, a bare 1 is not.
        for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
            const QString field = it.key();
            if (field == QLatin1String("profile_id"))
                continue;
            const QString value = it.value().toString();
            qDebug().noquote() << "fieldName=" << field << " fieldValue=" << LogRedact::value(field, value);
            saveProfileField(profileId, field, value);
        }
    } else if (action == QLatin1String("settings_create")) {
        settings->addNewProfile(data.value(QLatin1String("profile_name")).toString());
    } else if (action == QLatin1String("settings_delete")) {
        settings->deleteProfile(data.value(QLatin1String("profile_id")).toInt(0));
    }

    // Read after the change, so that the reply shows the list as it is now.
    const QJsonArray profiles = reloadedProfileList();
    QJsonObject reply {
        {QStringLiteral("result"), QStringLiteral("success")},
        {QStringLiteral("reason"), QStringLiteral("ok")},
        {QStringLiteral("command"), action},
        {QStringLiteral("data"), profiles},
        {QStringLiteral("user_data"), userData},
    };
    // Without a listener of its own, the reply goes to the bound listeners instead.
    if (listener)
        listener->stateInfo(reply);
    else
        deliver(reply);
}

// ---- listeners and events -----------------------------------------------------------------------

bool SdkInterface::bindResPonse(ResponseListener *listener)
{
    if (!listener)
        return false;
    {
        QMutexLocker lock(&m_lock);
        // A listener that is already bound keeps its slot, so binding it twice does not make it
        // hear events twice. Otherwise the first null slot is taken.
        auto slot = std::find(m_listeners.begin(), m_listeners.end(), listener);
        if (slot == m_listeners.end())
            slot = std::find(m_listeners.begin(), m_listeners.end(), nullptr);
        if (slot == m_listeners.end()) {
            qWarning() << "SdkInterface::bindResPonse: all" << kListenerSlots << "listener slots are taken";
            return false;
        }
        *slot = listener;
    }
    // Emitted after the lock is released, because a directly connected slot may call deliver,
    // which takes the same lock.
    emit newClientBound();
    return true;
}

void SdkInterface::deliver(const QJsonObject &message)
{
    std::array<ResponseListener *, kListenerSlots> listeners;
    {
        // The slots are copied under the lock and the listeners called without it, so stateInfo
        // may itself bind a listener or cause another delivery. A listener bound meanwhile hears
        // only later messages.
        QMutexLocker lock(&m_lock);
        listeners = m_listeners;
    }
    for (ResponseListener *listener : listeners) {
        if (!listener)
            continue;
        // stateInfo takes a non-const reference; with a copy for each, no listener can alter what
        // the next one receives.
        QJsonObject copy = message;
        listener->stateInfo(copy);
    }
}

void SdkInterface::eventNotifySlot(QJsonObject sendJson)
{
    deliver(sendJson);
}

void SdkInterface::setAppInitStatus(int status)
{
    qDebug() << "SdkInterface::setAppInitStatus:" << status;
    if (status == 200) {
        // Comes before the app_init message, so that a listener answering it with a module command
        // can find the messaging module, provided its facade exists.
        registerImModule();
        deliver(QJsonObject {{QStringLiteral("command"), QStringLiteral("app_init")},
                             {QStringLiteral("code"), 200},
                             {QStringLiteral("reason"), appInitReason(200)}});
        qDebug() << "SdkInterface::appInitFinished....";
    }
    // Stored last: a thread that reads 200 here knows that the registration has been tried and the
    // listeners told. Other values are only logged and stored.
    m_appInitStatus.store(status);
}

// The messaging facade as module "im", when it exists by now; a module of that name stays. The host
// keeps what it registers for good, so it gets the facade's lasting forwarder.
void SdkInterface::registerImModule()
{
    TavModInterface::ModConfig config;
    // A false result means that the lambda has not filled config, so there is no name to register
    // under.
    if (!InstanceMessage::withInstance([&](InstanceMessage *facade) { config = facade->getModConfig(); })) {
        qWarning() << "SdkInterface: no messaging facade yet: running without module im";
        return;
    }
    const QString name = QString::fromStdString(config.name);
    const bool registered = PluginManager::instance()->registerPlugin(name, InstanceMessage::imModule());
    qDebug() << "SdkInterface: module" << name << (registered ? "registered" : "kept: the name is taken");
}

// Only 200 (initialised) and 0 (still initialising) have texts of their own; any other status
// reads as failed.
QString SdkInterface::appInitReason(int status)
{
    switch (status) {
    case 200:
        return QStringLiteral("SDK 初始化成功");
    case 0:
        return QStringLiteral("SDK 正在初始化");
    default:
        return QStringLiteral("SDK 初始化失败");
    }
}

// Gives the text for a registration code: 403 is a wrong password, 503 a failed connection to the
// server, and a code not listed an unknown error.
QString SdkInterface::registerReason(int code)
{
    switch (code) {
    case 403:
        return QStringLiteral("密码出错");
    case 503:
        return QStringLiteral("连接服务器出错");
    case 200:
        return QStringLiteral("SDK 初始化成功");
    default:
        return QStringLiteral("未知错误");
    }
}

void SdkInterface::bindSdkEvents()
{
    bool expected = false;
    // The exchange succeeds for one caller only, even when several threads arrive together;
    // connecting again would deliver each event twice.
    if (!m_eventsBound.compare_exchange_strong(expected, true))
        return;
    // The adapter lives on its own thread, so every slot runs here.
    connectCallEvents(SoftPhoneSDKFactory::getSoftphoneSDKInstace(), this);
}

// Returns number, time and state of one and the same event, never a mix of two. A caller that
// passes generation gets the counter that belongs to this copy; null is allowed.
QJsonObject SdkInterface::lastStatus(quint64 *generation)
{
    // Copied under the lock and built after it: web workers ask this for every state request.
    QString peer;
    QString time;
    int state;
    {
        QMutexLocker lock(&m_lock);
        peer = m_lastPeer;
        time = m_lastTime;
        state = m_lastState;
        // Relaxed order is enough, since the writer raises the counter under the same lock.
        if (generation)
            *generation = m_lastStatusGeneration.load(std::memory_order_relaxed);
    }
    return {{QStringLiteral("num"), peer}, {QStringLiteral("time"), time}, {QStringLiteral("state"), state}};
}

void SdkInterface::setLastStatus(QString peer, QString time, int status)
{
    QMutexLocker lock(&m_lock);
    m_lastPeer = peer;
    m_lastTime = time;
    m_lastState = status;
    // Rises with each stored state, even one equal to the last, so comparing two generations shows
    // whether an event came in between.
    m_lastStatusGeneration.fetch_add(1, std::memory_order_release);
}

// The number is neither logged nor delivered; listeners get the code and the text derived from it,
// not isSuccess.
void SdkInterface::registerSipStatusChanged(bool isSuccess, QString number, int code)
{
    qDebug() << "SdkInterface::registerSipStatusChanged" << isSuccess << code;
    Q_UNUSED(number)
    deliver(QJsonObject {{QStringLiteral("command"), QStringLiteral("register")},
                         {QStringLiteral("code"), code},
                         {QStringLiteral("reason"), registerReason(code)}});
}

// Sent as "makecall", not through callStateEvent, so lastStatus keeps the previous state while the
// call is only being dialled.
void SdkInterface::callIsMakingSlot(QString calleeAddr, int)
{
    deliver(QJsonObject {{QStringLiteral("command"), QStringLiteral("makecall")},
                         {QStringLiteral("state"), QStringLiteral("拨号成功")},
                         {QStringLiteral("num"), calleeAddr}});
}

// Every "callstate" event: stamped now, kept as the last call state, then delivered.
void SdkInterface::callStateEvent(QJsonObject event, const QString &peer, int state)
{
    // Taken once, so that the event and the stored state carry the same time. The inserts below
    // replace fields of the same names in the passed event.
    const QString time = now();
    event.insert(QStringLiteral("command"), QStringLiteral("callstate"));
    event.insert(QStringLiteral("num"), peer);
    event.insert(QStringLiteral("time"), time);
    event.insert(QStringLiteral("state"), state);
    // Stored before the delivery, so a listener that asks for lastStatus from within stateInfo
    // already gets this event's state.
    setLastStatus(peer, time, state);
    deliver(event);
}

void SdkInterface::callIsAnsweredSlot(QString calleeAddr, int)
{
    callStateEvent({{QStringLiteral("status"), QStringLiteral("Answered")}}, calleeAddr, 7);
}

// causeCode travels only in the event; lastStatus does not keep it.
void SdkInterface::callIsEndedSlot(QString peerAddr, int, int causeCode)
{
    callStateEvent({{QStringLiteral("status"), QStringLiteral("Ended")}, {QStringLiteral("causeCode"), causeCode}},
                   peerAddr, 3);
}

// The caller's name is likewise only in the event. State 9 is shared with the three media slots
// below, so listeners have to tell these events apart by status.
void SdkInterface::callingIsComingSlot(QString callerAddr, QString name, int, long, QString)
{
    callStateEvent({{QStringLiteral("status"), QStringLiteral("Incoming")}, {QStringLiteral("name"), name}},
                   callerAddr, 9);
}

void SdkInterface::callMediaIsRuningSlot(QString remoteUrl, int)
{
    // remoteUrl becomes num here, and so also replaces the number that lastStatus returns.
    callStateEvent({{QStringLiteral("status"), QStringLiteral("MediaIsRuning")}}, remoteUrl, 9);
}

void SdkInterface::inComingCallHasVideoSlot(QString remoteUrl)
{
    callStateEvent({{QStringLiteral("status"), QStringLiteral("ComingCallHasVideo")}}, remoteUrl, 9);
}

void SdkInterface::inComingCallHasOnlyVoiceSlot(QString remoteUrl)
{
    callStateEvent({{QStringLiteral("status"), QStringLiteral("ComingCallHasOnlyVoice")}}, remoteUrl, 9);
}

// Does nothing, but connectCallEvents takes the address of this slot and of
// sipConnectionQualitySlot, so the template would not compile without them.
void SdkInterface::aviableCallInfoListSlot(AviableCallInfoList) { }

void SdkInterface::sipConnectionQualitySlot(int, int) { }

void SdkInterface::videoStreamIsRuning() { }
