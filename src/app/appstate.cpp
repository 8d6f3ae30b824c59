/*
 * Keeps a phone session: who is signed in, how registration stands and what the softphone adapter
 * last reported. setAuthInfo takes a page's account, settles its domain and asks the adapter to
 * register; the answers come back through registerSipStatusChanged and registerImStatusChanged,
 * which update the session and the push registration. A timer passes the state to the OS layer
 * every ten seconds. The account's id and domain are also copied under a mutex, so other threads
 * can read them without touching the account object.
 */
#include "appstate.h"

#include "common/logredact.h"
#include "common/postedconnection.h"
#include "database/DatabaseQueue2.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "meeting/meetingengine.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "outsidejson.h"
#include "phone/phonecall.h"
#include "pluginmanager/pluginmanager.h"
#include "plugins/ptt/src/pttservice.h"
#include "server_status/serverstatus.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"
#include "softphonemanager/urlmanager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QTimer>

// Set by instace() and not by the constructor, so a session made in another way does not become
// the process's one.
std::atomic<AppState *> AppState::s_instance {nullptr};
std::atomic<PhoneCall *> AppState::phoneCallInstance {nullptr};
// Indexed with the GlobalState value in getGloabeStateText, so the order must follow the enum,
// with PH_REGISTERED last at index 2.
const char *const AppState::gloabeStateText[3] = {"NOT_REGISTERED", "PH_REGISTERING", "PH_REGISTERED"};

namespace {
const int kReportIntervalMs = 10000;
const QString kLoginStatuKey = QStringLiteral("loginStatu");
} // namespace

AppState *AppState::instace()
{
    if (AppState *existing = s_instance.load())
        return existing;
    auto *created = new AppState(nullptr);
    // Stored only after the constructor has returned: code that runs inside the constructor gets
    // null from existingInstance() and would start a second session by calling instace().
    s_instance.store(created);
    return created;
}

AppState *AppState::existingInstance()
{
    return s_instance.load();
}

AppState::AppState(QObject *parent)
    : QObject(parent)
    , m_updateTime(QDateTime::currentDateTime())
{
    m_adapter = SoftPhoneSDKFactory::getSoftphoneSDKInstace();
    // Starts both values at -1, so a first report of 0 or more differs from them and is signalled;
    // the setters drop equal values.
    m_sipQuality = -1;
    m_sipCode = -1;

    connect(m_adapter, &AbstractSoftphoneSDK::registerImStatus, this, &AppState::registerImStatusChanged);
    connect(m_adapter, &AbstractSoftphoneSDK::registerSipStatus, this, &AppState::registerSipStatusChanged);
    // Queued, so the emitter does not wait: the adapter handles the request from its own thread's
    // event loop.
    connect(this, &AppState::registerToServer, m_adapter, &AbstractSoftphoneSDK::registerToServer,
            Qt::QueuedConnection);
    connect(this, &AppState::uploadVcardInfo, m_adapter, &AbstractSoftphoneSDK::uploadVCardInfo, Qt::QueuedConnection);
    connect(m_adapter, &AbstractSoftphoneSDK::vCardInfoRievced, this, &AppState::vCardInfoRievced,
            Qt::QueuedConnection);
    // Posted, the state being the program's own type: see connectPosted.
    connectPosted(m_adapter, &AbstractSoftphoneSDK::sdkStateChanged, this, &AppState::setSdkState,
                  Qt::QueuedConnection);
    connect(m_adapter, &AbstractSoftphoneSDK::sipConnectionQualitySignal, this, &AppState::sipConnectionQualitySlot,
            Qt::QueuedConnection);

    setGloabeState(NOT_REGISTERED);

    m_ownAuthInfo = new AuthInfo(nullptr);
    // Pages read it through the property; it stays ours whatever the engine thinks of it.
    QQmlEngine::setObjectOwnership(m_ownAuthInfo, QQmlEngine::CppOwnership);
    m_ownAuthInfo->setUsername(QStringLiteral("Unknown user name"));
    m_authInfo = m_ownAuthInfo;
    watch(m_ownAuthInfo);

    m_timer = new QTimer(this);
    m_timer->setInterval(kReportIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &AppState::timerOutSlot);
    m_timer->start();

    // The signal tells only of changes after the connection was made, so the state the adapter
    // already has is fetched once.
    setSdkState(m_adapter->getSdkState());
    // The push-to-talk service hooks into the adapter from here on; it starts once per process.
    PttService::instance()->start();
}

// The adapter belongs to its factory and lives until the process ends: a session that QML made
// and dropped must not take it along. The own item goes with its session; a page that still shows
// it sees it vanish, as QML does for any deleted object.
AppState::~AppState()
{
    AppState *self = this;
    // Clears the pointer only if it names this session; the end of any other session leaves the
    // process's one in place.
    s_instance.compare_exchange_strong(self, nullptr);
    delete m_ownAuthInfo;
}

PhoneCall *AppState::getPhoneCallInstance()
{
    return phoneCallInstance.load();
}

void AppState::setPhoneCallInstance(PhoneCall *call)
{
    phoneCallInstance.store(call);
}

// ---- the signed-in account ----------------------------------------------------------------------

AuthInfo *AppState::getAuthInfo() const
{
    // With no page account set, or after its item was deleted, the session's own item stands in,
    // so callers need no null check.
    AuthInfo *current = m_authInfo.data();
    return current ? current : m_ownAuthInfo;
}

void AppState::watch(AuthInfo *info)
{
    connect(info, &AuthInfo::useridChanged, this, &AppState::refreshSignedIn);
    connect(info, &AuthInfo::domainChanged, this, &AppState::refreshSignedIn);
    // The own item gets no destroyed handler: it is itself the fallback, and the session's
    // destructor deletes it.
    if (info == m_ownAuthInfo)
        return;
    connect(info, &QObject::destroyed, this, [this] {
        // A non-null pointer means another item is the current account by now, so the loss of this
        // one changes nothing.
        if (m_authInfo)
            return;
        qDebug() << "AppState: the page's AuthInfo is gone; the session's own one takes its place";
        m_authInfo = m_ownAuthInfo;
        // setAuthInfo cut the own item's connections when the page's account replaced it, so they
        // are made anew here without doubling.
        watch(m_ownAuthInfo);
        refreshSignedIn();
        emit authInfoChanged();
    });
}

// Copies the current account's id and domain for signedInUserid() and signedInDomain(). Both
// strings change under one lock, but a reader who calls the two getters one after the other may
// still get values from before and after a change.
void AppState::refreshSignedIn()
{
    const AuthInfo *info = getAuthInfo();
    bool domainChanged = false;
    {
        std::lock_guard<std::mutex> lock(m_signedInMutex);
        m_signedInUserid = info->userid();
        domainChanged = m_signedInDomain != info->domain();
        m_signedInDomain = info->domain();
    }
    // Emitted after the lock is released, because a slot may call signedInDomain() and std::mutex
    // cannot be locked twice by one thread. A session that is not the process's one stays silent.
    if (domainChanged && s_instance.load() == this)
        emit SoftPhoneManager::instance()->domainChanged();
}

QString AppState::signedInDomain() const
{
    std::lock_guard<std::mutex> lock(m_signedInMutex);
    return m_signedInDomain;
}

QString AppState::signedInUserid() const
{
    std::lock_guard<std::mutex> lock(m_signedInMutex);
    return m_signedInUserid;
}

void AppState::setAuthInfo(AuthInfo *info)
{
    qDebug() << "setAuthInfo1";
    // An account without a user id is ignored, so this method cannot be used to sign out; the
    // previous account stays.
    if (!info || info->userid().isEmpty())
        return;

    AuthInfo *previous = getAuthInfo();
    // Setting the same item again keeps its connections, since a second watch() would run
    // refreshSignedIn twice for each change. The registration below is still requested again.
    if (previous != info) {
        disconnect(previous, nullptr, this, nullptr);
        m_authInfo = info;
        watch(info);
    }

    // The saved domain wins over the item's own, and the default profile's SIP domain fills in
    // when both are empty. With "one" saved and "two" in the item, the account registers to "one".
    const QString savedDomain = SoftPhoneManager::s_value(QStringLiteral("domain")).toString();
    if (!savedDomain.isEmpty())
        info->setDomain(savedDomain);
    else if (info->domain().isEmpty())
        info->setDomain(PhoneSettings::instance()->getDefaultProfileConfig().sipServer.domain);
    qDebug() << "User " << info->userid() << " ready to register to " << info->domain();
    // With nothing saved yet, the domain just chosen is stored here and so decides the next
    // sign-in as well.
    if (savedDomain.isEmpty() || savedDomain != info->domain()) {
        qCritical() << "ERROR:Domain is different:" << info->domain() << "<--->" << savedDomain;
        SoftPhoneManager::s_setValue(QStringLiteral("domain"), info->domain());
    }
    // Values the item held before watch() raised no signal here, so the copies are refreshed
    // directly, before authInfoChanged lets listeners read them.
    refreshSignedIn();
    emit authInfoChanged();

    if (SoftPhoneManager::instance()->withMeeting())
        MeetingEngine::Instance()->registerMeeting(UrlManager::getInstance()->getConferenceLogin(), info->userid(),
                                                   info->passwd(), info->domain());

    qDebug() << "setAuthInfo2";
    emit registerToServer(QString(), 0, info->userid(), info->passwd(), info->domain(), info->cellphone(), false);
    // Both states are set because stateReport reads one or the other, depending on whether the SDK
    // is offline.
    setGloabeState(PH_REGISTERING);
    setGloabeSipState(PH_REGISTERING);
}

// ---- registration state -------------------------------------------------------------------------

void AppState::setGloabeState(AppState::GlobalState value)
{
    qDebug() << "setGloabeState: " << value;
    m_gloabeState = value;
    // Restarts the time shown by getGloabeStateIntevalTime even when the value is the same; the
    // signal goes out then too.
    m_updateTime = QDateTime::currentDateTime();
    emit gloabeStateChanged();
}

QString AppState::getGloabeStateText()
{
    const int index = int(m_gloabeState);
    if (index < 0 || index > PH_REGISTERED)
        return QString();
    return QString::fromLatin1(gloabeStateText[index]);
}

// Shares m_updateTime with setGloabeState, so either setter restarts the displayed interval, but
// this one emits no signal.
void AppState::setGloabeSipState(GlobalState value)
{
    m_gloabeSipState = value;
    m_updateTime = QDateTime::currentDateTime();
}

QString AppState::getGloabeStateIntevalTime()
{
    const qint64 elapsed = m_updateTime.msecsTo(QDateTime::currentDateTime());
    const qint64 minutes = elapsed / 60000;
    // For 125400 ms, minutes is 2 and seconds is 125 - 120 = 5. Hours are not split off: 2 hours
    // read as 120 minutes.
    const qint64 seconds = elapsed / 1000 - 60 * minutes;
    return tr("%1分%2秒前").arg(minutes).arg(seconds);
}

void AppState::registerSipStatusChanged(bool isSuccess, QString number, int code)
{
    qDebug() << "registerSipStatusChanged isSuccess:" << (isSuccess ? "true" : "false") << " number:" << number;
    if (isSuccess) {
        // Goes out before the code and the state are updated, so a slot called directly still
        // reads the old values from this object.
        emit registerResult(true);
        // Sent before the domain is appended below, so modules get the number as the adapter
        // reported it and the domain separately.
        broadcastToModules({{QStringLiteral("cmd"), QStringLiteral("registerSipSuccess")},
                            {QStringLiteral("uid"), number},
                            {QStringLiteral("domain"), getAuthInfo()->domain()}});
    } else {
        emit registerResult(false);
    }
    if (!number.contains(QLatin1Char('@')))
        number += QLatin1Char('@') + SoftPhoneManager::instance()->getDefaultDomain();

    if (!isSuccess) {
        setSipCode(code);
        setGloabeState(NOT_REGISTERED);
        return;
    }
    // While the SDK is offline neither the push registration nor a call-back from the launch data
    // is started, though the state still becomes registered.
    if (m_sdkState != AbstractSoftphoneSDK::OFFLINE_STATE) {
        OSFactory::get_OS_Instance()->registerToRecievPush(number);
        callBackFromLaunchData();
    }
    // The code is set before the state, so handlers of gloabeStateChanged already read the
    // matching code.
    setSipCode(code);
    setGloabeState(PH_REGISTERED);
}

void AppState::callBackFromLaunchData()
{
    // A program started by a call-back request carries it in its launch data.
    OSProduct *os = OSFactory::get_OS_Instance();
    if (!os->getExtraPushData(QStringLiteral("topic")).contains(QLatin1String("CALLBACKME")))
        return;
    const QJsonObject request = OutsideJson::parse(os->getExtraPushData(QStringLiteral("msg")).toUtf8()).object();
    // An array, an empty object and a text that yields no object all end here.
    if (request.isEmpty()) {
        qWarning() << "callBackFromLaunchData: the call-back request is no JSON object";
        return;
    }
    // Converting through QVariant accepts the id as a string or as a number: both "1001" and 1001
    // give "1001". A missing "video", or one that is not a boolean, means an audio call.
    const QString userId = request.value(QStringLiteral("user_id")).toVariant().toString();
    const bool video = request.value(QStringLiteral("video")).toBool(false);
    qDebug() << "callBackFromLaunchData:" << userId << video;
    PhoneCall::WebMakeCall(userId, video);
}

void AppState::registerImStatusChanged(bool isSuccess, QString number)
{
    qDebug() << "registerImStatusChanged isSuccess:" << (isSuccess ? "true" : "false") << " number:" << number;
    AuthInfo *info = getAuthInfo();
    // A reported number updates the account even when the registration failed: "1001@one" sets the
    // user id to "1001" and the domain to "one".
    if (!number.isEmpty()) {
        const QStringList parts = number.split(QLatin1Char('@'));
        info->setUserid(parts.at(0));
        // A number without a domain leaves the account's domain as it is.
        if (parts.size() > 1)
            info->setDomain(parts.at(1));
    }
    if (!isSuccess)
        return;
    // Without a reported number, the push address is built from the account.
    if (number.isEmpty())
        number = info->userid() + QLatin1Char('@') + info->domain();
    OSFactory::get_OS_Instance()->registerToRecievPush(number);
}

// Fills in the address and the one-character code for the periodic report. Returns false and
// leaves both outputs untouched while no user id is known.
bool AppState::stateReport(QString *address, QString *code) const
{
    const AuthInfo *info = getAuthInfo();
    QString userid = info->userid();
    if (userid.isEmpty())
        return false;
    if (!userid.contains(QLatin1Char('@')))
        userid += QLatin1Char('@') + info->domain();

    // The presence peers read the code as one character, not as a digit.
    ushort value = 0;
    const bool offline = m_sdkState == AbstractSoftphoneSDK::OFFLINE_STATE;
    // Offline, the SIP state decides and gives 1 to 3; otherwise the global state gives 4 to 6.
    // Registering is thus 1 or 4, not registered 2 or 5, and registered 3 or 6.
    switch (offline ? m_gloabeSipState : m_gloabeState) {
    case NOT_REGISTERED:
        value = offline ? 2 : 5;
        break;
    case PH_REGISTERING:
        value = offline ? 1 : 4;
        break;
    case PH_REGISTERED:
        value = offline ? 3 : 6;
        break;
    }
    *address = userid;
    *code = QString(QChar(value));
    return true;
}

void AppState::timerOutSlot()
{
    QString address;
    QString code;
    // Before an account has a user id the tick passes without a report; afterwards each tick
    // reports, whether or not the state changed.
    if (!stateReport(&address, &code))
        return;
    OSFactory::get_OS_Instance()->reportAppState(address, code);
}

void AppState::unRegisterAll()
{
    setGloabeState(NOT_REGISTERED);
    ServerManager servers;
    servers.stopAllServers();
}

void AppState::stopDatabase()
{
    DatabaseQueue2::instance(false)->stop();
}

// ---- what the adapter reports -------------------------------------------------------------------

void AppState::setSdkState(AbstractSoftphoneSDK::SDK_STATE value)
{
    // Signals even when the value is unchanged, which lets forceReloadSdkState make listeners read
    // the state again.
    m_sdkState = value;
    emit sdkStateChanged();
}

QString AppState::getSdkStateText()
{
    return AbstractSoftphoneSDK::getSdkStateText(m_sdkState);
}

void AppState::forceReloadSdkState()
{
    setSdkState(m_adapter->getSdkState());
}

void AppState::setSipQuality(int value)
{
    if (m_sipQuality == value)
        return;
    m_sipQuality = value;
    emit sipQualityChanged();
}

void AppState::sipConnectionQualitySlot(int strength, int)
{
    setSipQuality(strength);
}

void AppState::setSipCode(int value)
{
    if (m_sipCode == value)
        return;
    m_sipCode = value;
    emit sipCodeChanged();
}

// ---- vCard, personal data, session texts --------------------------------------------------------

QString AppState::getVcardInfo()
{
    // Until a card was set or received in this session, the one saved earlier is returned.
    return m_vcardInfo.isEmpty() ? SoftPhoneManager::instance()->getSavedVcardInfo() : m_vcardInfo;
}

void AppState::setVcardInfo(const QString &value)
{
    // Only a card that differs from the session's is saved and uploaded, so repeating the same
    // text causes no traffic.
    if (m_vcardInfo == value)
        return;
    m_vcardInfo = value;
    SoftPhoneManager::instance()->saveVcardInfo(value);
    emit uploadVcardInfo(value);
}

void AppState::vCardInfoRievced(QString info)
{
    qDebug().noquote() << "AppState::vCardInfoRievced:" << LogRedact::text(info);
    // The server's card: a refused one counts as a card without a photo.
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument card = OutsideJson::parse(info.toUtf8(), &verdict);
    if (verdict != OutsideJson::Accepted)
        qWarning() << "AppState: received vCard of" << info.size()
                   << "characters refused:" << OutsideJson::describe(verdict);
    const QString photo = card.object().value(QStringLiteral("photo_path")).toString();
    // A card with a photo path replaces the session's card and the saved one.
    if (!photo.isEmpty()) {
        m_vcardInfo = info;
        SoftPhoneManager::instance()->saveVcardInfo(info);
        emit vcardInfoChanged();
        return;
    }
    // A card without a photo does not overwrite anything; the saved card, if there is one, is sent
    // up to the server instead.
    const QString saved = SoftPhoneManager::instance()->getSavedVcardInfo();
    if (!saved.isEmpty())
        emit uploadVcardInfo(saved);
}

void AppState::setPersonalData(QString value)
{
    // The adapter gets the text unchanged, while the modules get it as a parsed object, which is
    // empty when the text holds no JSON object.
    m_adapter->setPersonalData(value);
    m_personalData = value;
    // The text comes from the pages and may come from outside: it passes the check like any other.
    broadcastToModules({{QStringLiteral("cmd"), QStringLiteral("setPersonalData")},
                        {QStringLiteral("personal_data"), OutsideJson::parse(value.toUtf8()).object()}});
}

void AppState::broadcastToModules(const QJsonObject &data)
{
    PluginManager::instance()->commandModAsync(
        QString(), {{QStringLiteral("command"), QStringLiteral("model_*")}, {QStringLiteral("data"), data}});
}

void AppState::setSessionTag(const QString &tag)
{
    m_sessionTag = tag;
    emit sessionTagChanged();
}

bool AppState::authed()
{
    // Without a login page the user counts as signed in whatever the settings hold.
    if (SoftPhoneManager::instance()->noLogInPage())
        return true;
    bool isNumber = false;
    // A missing or non-numeric setting fails the conversion and counts as not signed in, as does
    // any number but 1.
    const int status = SoftPhoneManager::s_value(kLoginStatuKey).toInt(&isNumber);
    return isNumber && status == 1;
}

void AppState::setAuthed(bool value)
{
    // Without a login page nothing is stored; otherwise only a real change is written and
    // signalled.
    if (SoftPhoneManager::instance()->noLogInPage() || value == authed())
        return;
    SoftPhoneManager::s_setValue(kLoginStatuKey, value ? 1 : 0);
    emit authedChanged();
}

// ---- what the pages keep ------------------------------------------------------------------------

void AppState::setMessageTaking(QString sms_address)
{
    // Repeated calls are not counted: the address is listed once, and a single removeMessageTaking
    // ends it.
    if (!m_messageTaking.contains(sms_address))
        m_messageTaking.append(sms_address);
}

void AppState::removeMessageTaking(QString sms_address)
{
    m_messageTaking.removeAll(sms_address);
}

bool AppState::isMessageTaking(QString sms_address)
{
    return m_messageTaking.contains(sms_address);
}

bool AppState::viewIsShown(QString viewName)
{
    return m_shownViews.contains(viewName);
}

void AppState::setViewShown(QString viewName, bool shown)
{
    // Works as a switch, not a counter: a view shown twice and hidden once is hidden, and hiding
    // an unlisted view does nothing.
    const bool present = m_shownViews.contains(viewName);
    if (shown && !present)
        m_shownViews.append(viewName);
    else if (!shown && present)
        m_shownViews.removeAll(viewName);
}
