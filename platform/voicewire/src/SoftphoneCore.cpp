#include "SoftphoneCore.h"

#include "CoreEvents.h"
#include "LibSettings.h"
#include "VideoSinkFilter.h"

#include <linphone++/linphone.hh>
#include <linphone/core.h>
#include <ortp/rtpsession.h>
#include <ortp/telephonyevents.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <pthread.h>
#include <random>

Q_LOGGING_CATEGORY(lcCore, "voicewire.core")
Q_LOGGING_CATEGORY(lcLinphone, "voicewire.linphone")

using namespace std::chrono;

namespace {

std::atomic<int> g_instances {0};
// An INVITE transaction ends at the latest when its timer B (64 * T1) runs out, answered or not;
// as does an INFO's with its timer F.
constexpr auto kTransactionLimit = seconds(32);
// A change the dialog keeps refusing for longer than an INFO can be pending (with room for a
// starved process) is given up.
constexpr auto kChangeLimit = seconds(40);
// How often a refused change is offered again while the dialog's request is pending: the SIP
// timer T1, the step at which the pending request itself is sent again.
constexpr auto kChangeRetry = milliseconds(500);
constexpr auto kIdleWait = milliseconds(10);
// Longer than one telephone event lasts in the media stream, so the far end tells digits apart.
constexpr auto kDtmfGap = milliseconds(200);

class LogRouter : public linphone::LoggingServiceListener
{
public:
    void onLogMessageWritten(const std::shared_ptr<linphone::LoggingService> &, const std::string &domain,
                             linphone::LogLevel level, const std::string &message) override
    {
        const QString text = QString::fromStdString(domain) + QStringLiteral(": ") + QString::fromStdString(message);
        switch (level) {
        case linphone::LogLevel::Error:
        case linphone::LogLevel::Fatal:
            qCCritical(lcLinphone).noquote() << text;
            break;
        case linphone::LogLevel::Warning:
            qCWarning(lcLinphone).noquote() << text;
            break;
        default:
            qCDebug(lcLinphone).noquote() << text;
            break;
        }
    }
};

unsigned int logMask(const QString &level)
{
    using L = linphone::LogLevel;
    unsigned int mask = unsigned(L::Error) | unsigned(L::Fatal);
    if (level == QLatin1String("error"))
        return mask;
    mask |= unsigned(L::Warning);
    if (level == QLatin1String("warning"))
        return mask;
    mask |= unsigned(L::Message);
    if (level == QLatin1String("message"))
        return mask;
    return mask | unsigned(L::Debug) | unsigned(L::Trace);
}

} // namespace

std::recursive_mutex &linphoneGlobalMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

std::shared_ptr<linphone::Factory> linphoneFactory()
{
    std::lock_guard<std::recursive_mutex> lock(linphoneGlobalMutex());
    // Held for the life of the process, never released: dropping the last reference cleans the
    // factory up, which frees process-wide caches (the SIP address cache) that another stack of
    // the process may be using at that moment.
    static const auto *const held = new std::shared_ptr<linphone::Factory>(linphone::Factory::get());
    return *held;
}

namespace {

void setUpProcessOnce(const QString &root)
{
    static std::once_flag once;
    std::call_once(once, [root] {
        auto factory = linphoneFactory();
        std::lock_guard<std::recursive_mutex> lock(linphoneGlobalMutex());
        // Keep liblinphone's files out of HOME; it wants the trailing separator.
        QDir().mkpath(root + QStringLiteral("/plugins"));
        factory->setDataDir((root + QLatin1Char('/')).toStdString());
        factory->setConfigDir((root + QLatin1Char('/')).toStdString());
        // An empty plug-in folder: the desktop video plug-in would drag in a GL display.
        factory->setMspluginsDir((root + QStringLiteral("/plugins/")).toStdString());
        linphone::Core::serializeLogs();
        static auto router = std::make_shared<LogRouter>();
        linphone::LoggingService::get()->addListener(router);
        linphone::LoggingService::get()->setLogLevelMask(
            logMask(LibSettings::instance().current().value("Log").toObject().value("level").toString()));
    });
}

// One second of silence, played into calls when the stack works from files.
void writeSilentWav(const QString &path)
{
    const quint32 rate = 8000, samples = rate;
    QByteArray wav;
    auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char *>(&v), 2); };
    wav.append("RIFF");
    u32(36 + samples * 2);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(samples * 2);
    wav.append(QByteArray(int(samples * 2), '\0'));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(wav);
}

float levelToDb(double level)
{
    if (level <= 0.0001)
        return -60.0f;
    return float(20.0 * std::log10(level));
}

} // namespace

SoftphoneCore::SoftphoneCore(SipEventReciever *receiver, SIP_Transport transport, bool videoCapable, bool ipv6)
    : m_receiver(receiver)
    , m_transport(transport)
    , m_videoCapable(videoCapable)
    , m_ipv6(ipv6)
    , m_instance(g_instances.fetch_add(1))
{
    m_previewTag = {this, true};
    m_incomingTag = {this, false};
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    m_thread = std::thread(&SoftphoneCore::threadMain, this, &ready);
    started.wait();
    m_settingsSubscription
        = LibSettings::instance().subscribe([this](const QJsonObject &settings) { applySettingsLater(settings); });
}

SoftphoneCore::~SoftphoneCore()
{
    LibSettings::instance().unsubscribe(m_settingsSubscription);
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        m_stopping = true;
    }
    m_taskCond.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

QString SoftphoneCore::recordPath(int callId) const
{
    return instanceDir() + QStringLiteral("/recording-%1.wav").arg(callId);
}

QString SoftphoneCore::instanceDir() const
{
    // Each stack keeps its databases apart: several may run in one process.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/voicewire/%1").arg(m_instance);
}

void SoftphoneCore::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        m_tasks.push_back(std::move(task));
    }
    m_taskCond.notify_all();
}

void SoftphoneCore::applySettingsLater(const QJsonObject &settings)
{
    post([this, settings] { applySettings(settings); });
}

void SoftphoneCore::queueEvent(std::function<void(SipEventReciever *)> event)
{
    SipEventReciever *r = m_receiver;
    if (!r)
        return;
    m_events.push_back([r, event] { event(r); });
}

void SoftphoneCore::afterEvents(std::function<void()> task)
{
    m_events.push_back(std::move(task));
}

void SoftphoneCore::deliverEvents()
{
    while (!m_events.empty()) {
        auto event = std::move(m_events.front());
        m_events.pop_front();
        event();
    }
}

void SoftphoneCore::threadMain(std::promise<void> *ready)
{
    pthread_setname_np(pthread_self(), "voicewire");
    m_threadId = std::this_thread::get_id();
    setUp();
    ready->set_value();
    for (;;) {
        std::deque<std::function<void()>> tasks;
        {
            std::unique_lock<std::mutex> lock(m_taskMutex);
            m_taskCond.wait_for(lock, kIdleWait, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping)
                break;
            tasks.swap(m_tasks);
        }
        for (auto &task : tasks) {
            {
                // A command logs and touches process-wide library state (the logging service's
                // wrapper among them) like iterate() does: one stack at a time.
                std::lock_guard<std::recursive_mutex> lock(linphoneGlobalMutex());
                task();
            }
            deliverEvents();
        }
        {
            // liblinphone writes the queued log lines of every core from inside iterate().
            std::lock_guard<std::recursive_mutex> lock(linphoneGlobalMutex());
            m_core->iterate();
        }
        deliverEvents();
        {
            // Held-back changes and digits are commands too.
            std::lock_guard<std::recursive_mutex> lock(linphoneGlobalMutex());
            confirmChanges(steady_clock::now());
            runDeferred();
            sendQueuedDtmf();
            applyHeldMediaFiles();
        }
        deliverEvents();
    }
    // Commands posted while stopping are still answered, so no caller waits forever.
    std::deque<std::function<void()>> rest;
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        rest.swap(m_tasks);
    }
    for (auto &task : rest)
        task();
    tearDown();
}

void SoftphoneCore::setUp()
{
    const QString root
        = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/voicewire");
    setUpProcessOnce(root);
    const QString dir = instanceDir();
    QDir().mkpath(dir);
    const QJsonObject settings = LibSettings::instance().current();

    auto factory = linphoneFactory();
    auto config = factory->createConfig("");
    const std::string d = dir.toStdString();
    config->setString("storage", "uri", d + "/linphone.db");
    config->setString("storage", "backend", "sqlite3");
    config->setString("misc", "zrtp_secrets_file", d + "/zrtp-secrets.db");
    config->setString("misc", "call_logs_db_uri", d + "/call-history.db");
    config->setString("misc", "friends_db_uri", d + "/friends.db");
    config->setString("misc", "uuid", "0");
    config->setInt("misc", "max_calls", 4);
    config->setInt("sip", "ipv6_enabled", m_ipv6 ? 1 : 0);
    config->setInt("video", "display", 1);
    config->setInt("video", "capture", m_videoCapable ? 1 : 0);
    config->setInt("sip", "guess_hostname", 0);
    // Registration and presence go straight between endpoints through the proxy.
    config->setInt("sip", "use_rfc2833", 1);
    const QString bind = settings.value("Network").toObject().value("bindAddress").toString();
    if (!bind.isEmpty()) {
        config->setString("sip", "bind_address", bind.toStdString());
        config->setString("rtp", "bind_address", bind.toStdString());
    }
    defaultPlayFile = (dir + QStringLiteral("/silence.wav")).toStdString();
    writeSilentWav(QString::fromStdString(defaultPlayFile));

    {
        // Making, starting and stopping a core reach the library's process-wide objects (the SIP
        // address cache among them), which the other stacks' iterations use under the same lock.
        std::lock_guard<std::recursive_mutex> lock(linphoneGlobalMutex());
        m_core = factory->createCoreWithConfig(config, nullptr);
    }
    registerVideoSinkFilter(linphone_core_get_ms_factory(m_core->cPtr()));
    m_listener = std::make_shared<CoreEvents>(this);
    m_answerAcknowledged = std::make_shared<AnswerAcknowledged>(this);
    m_core->addListener(m_listener);
    m_core->enableAutoIterate(false);
    m_core->setGuessHostname(false);
    m_core->setUserAgent("voicewire", "1.0");

    auto transports = factory->createTransports();
    const int port = settings.value("Network").toObject().value("sipPort").toInt();
    const int sipPort = port > 0 ? port : -1; // -1: any free port
    transports->setUdpPort(m_transport == UDP ? sipPort : -1);
    transports->setTcpPort(m_transport == TCP ? sipPort : -1);
    transports->setTlsPort(m_transport == TLS ? sipPort : 0);
    m_core->setTransports(transports);
    // Media sockets are bound shareable: a fixed port would be shared by every stack on the host
    // (another user's client, or several stacks in one process) and the kernel would deal each
    // stack part of the others' packets. Free ports, chosen per call, keep the streams apart.
    m_core->setAudioPort(-1);
    m_core->setVideoPort(-1);
    m_core->setTextPort(-1);

    m_core->setVideoDisplayFilter(VideoSinkFilterName);
    m_core->usePreviewWindow(true);
    m_core->setNativeVideoWindowId(&m_incomingTag);
    m_core->setNativePreviewWindowId(&m_previewTag);
    m_core->enableVideoCapture(m_videoCapable);
    m_core->enableVideoDisplay(true);
    // Video only once the program asks for it (enableVideo).
    auto policy = factory->createVideoActivationPolicy();
    policy->setAutomaticallyInitiate(false);
    policy->setAutomaticallyAccept(false);
    m_core->setVideoActivationPolicy(policy);

    // Incoming subscriptions from unknown peers are offered to onNewSubscriptionRequested.
    if (!m_core->getDefaultFriendList()) {
        auto list = m_core->createFriendList();
        m_core->addFriendList(list);
    }

    applySettings(settings);
    {
        std::lock_guard<std::recursive_mutex> lock(linphoneGlobalMutex());
        m_core->start();
    }
    qCDebug(lcCore) << "SIP stack" << m_instance << "started in" << dir;
}

void SoftphoneCore::applySettings(const QJsonObject &s)
{
    if (!m_core)
        return;
    const QJsonObject level = LibSettings::lookup(s, "Config.Call.voiceLevel").toObject();
    m_core->setPlaybackGainDb(levelToDb(level.value("rxLevel").toDouble(1.0)));
    m_core->setMicGainDb(levelToDb(level.value("txLevel").toDouble(1.0)));

    const QJsonObject reg = s.value("AccountReg").toObject();
    m_core->setMaxCalls(reg.value("maxCalls").toInt(2));

    const QJsonObject media = s.value("Media").toObject();
    m_core->enableEchoCancellation(media.value("echoCancellation").toBool(true));
    linphone_core_enable_generic_comfort_noise(m_core->cPtr(), !media.value("no_vad").toBool(true));
    m_core->setNortpTimeout(media.value("noRtpTimeout").toInt(30));
    useDefaultDtmfMode();
    MediaFiles files;
    files.use = media.value("useFiles").toBool(false);
    if (files.use) {
        const QString play = media.value("playFile").toString();
        files.play = play.isEmpty() ? defaultPlayFile : play.toStdString();
        const QString rec = media.value("recordFile").toString();
        files.record
            = rec.isEmpty() ? (instanceDir() + QStringLiteral("/received.wav")).toStdString() : rec.toStdString();
    }
    // Files not in use are not set: the core keeps the last it had.
    if (m_filesApplied && m_filesApplied->use == files.use
        && (!files.use || (m_filesApplied->play == files.play && m_filesApplied->record == files.record)))
        m_filesHeld.reset();
    else if (callMediaSettled())
        applyMediaFiles(files);
    else
        m_filesHeld = files;

    const QJsonObject call = s.value("Call").toObject();
    m_core->setIncTimeout(call.value("incomingTimeout").toInt(60));
    m_core->setInCallTimeout(call.value("inCallTimeout").toInt(0));

    m_core->enableKeepAlive(s.value("Network").toObject().value("keepAlive").toBool(true));

    const QJsonObject video = s.value("Video").toObject();
    const QString picture = video.value("staticPicture").toString();
    if (!picture.isEmpty())
        m_core->setStaticPicture(picture.toStdString());
    const QString camera = video.value("camera").toString();
    if (!camera.isEmpty())
        m_core->setVideoDevice(camera.toStdString());
    m_core->enableSelfView(video.value("selfView").toBool(true));

    {
        std::lock_guard<std::recursive_mutex> lock(linphoneGlobalMutex());
        linphone::LoggingService::get()->setLogLevelMask(logMask(s.value("Log").toObject().value("level").toString()));
    }
}

void SoftphoneCore::applyMediaFiles(const MediaFiles &files)
{
    if (files.use) {
        if (!m_filesApplied || m_filesApplied->play != files.play)
            m_core->setPlayFile(files.play);
        if (!m_filesApplied || m_filesApplied->record != files.record)
            m_core->setRecordFile(files.record);
    }
    if (!m_filesApplied || m_filesApplied->use != files.use)
        m_core->setUseFiles(files.use);
    if (files.use || !m_filesApplied)
        m_filesApplied = files;
    else
        m_filesApplied->use = false;
    m_filesHeld.reset();
}

void SoftphoneCore::applyHeldMediaFiles()
{
    if (m_filesHeld && callMediaSettled())
        applyMediaFiles(*m_filesHeld);
}

bool SoftphoneCore::callMediaSettled() const
{
    // A held call is no longer the library's current call; a running one has its player and
    // recorder. Every other state is on its way to or from running media.
    for (const auto &call : m_core->getCalls()) {
        const linphone::Call::State state = call->getState();
        if (state != linphone::Call::State::StreamsRunning && state != linphone::Call::State::Paused)
            return false;
    }
    return true;
}

void SoftphoneCore::tearDown()
{
    if (!m_core)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(linphoneGlobalMutex());
        m_core->terminateAllCalls();
        m_core->stop();
    }
    deliverEvents();
    m_core->removeListener(m_listener);
    m_calls.clear();
    m_accounts.clear();
    std::lock_guard<std::recursive_mutex> lock(linphoneGlobalMutex());
    m_core.reset();
}

SoftphoneCore::CallEntry *SoftphoneCore::callById(int callId)
{
    if (callId >= 0) {
        auto it = m_calls.find(callId);
        return it == m_calls.end() ? nullptr : &it->second;
    }
    if (auto current = m_core->getCurrentCall()) {
        if (CallEntry *e = callFor(current, false))
            return e;
    }
    auto last = m_calls.find(lastAnswered);
    if (last != m_calls.end())
        return &last->second;
    return m_calls.empty() ? nullptr : &m_calls.begin()->second;
}

SoftphoneCore::CallEntry *SoftphoneCore::callFor(const std::shared_ptr<linphone::Call> &call, bool create)
{
    for (auto &entry : m_calls) {
        if (entry.second.call == call)
            return &entry.second;
    }
    if (!create)
        return nullptr;
    int id = 0;
    while (m_calls.count(id))
        ++id;
    CallEntry entry;
    entry.id = id;
    entry.call = call;
    entry.incoming = call->getDir() == linphone::Call::Dir::Incoming;
    entry.accId = accountIdFor(call);
    return &(m_calls[id] = entry);
}

void SoftphoneCore::forgetCall(int callId)
{
    m_calls.erase(callId);
    m_unconfirmed.erase(callId);
    if (lastAnswered == callId)
        lastAnswered = -1;
}

SoftphoneCore::AccountEntry *SoftphoneCore::accountById(long accId)
{
    auto it = m_accounts.find(accId);
    return it == m_accounts.end() ? nullptr : &it->second;
}

SoftphoneCore::AccountEntry *SoftphoneCore::accountFor(const std::shared_ptr<linphone::Account> &account)
{
    for (auto &entry : m_accounts) {
        if (entry.second.account == account)
            return &entry.second;
    }
    return nullptr;
}

long SoftphoneCore::accountIdFor(const std::shared_ptr<linphone::Call> &call)
{
    auto local
        = call->getDir() == linphone::Call::Dir::Incoming ? call->getToAddress() : call->getCallLog()->getFromAddress();
    if (local) {
        for (auto &entry : m_accounts) {
            auto identity = entry.second.account->getParams()->getIdentityAddress();
            if (identity && identity->getUsername() == local->getUsername())
                return entry.first;
        }
    }
    return m_accounts.empty() ? 0 : m_accounts.begin()->first;
}

void SoftphoneCore::forgetAccount(long accId)
{
    m_accounts.erase(accId);
}

long SoftphoneCore::addAccount(const std::shared_ptr<linphone::Account> &account, const QString &uid)
{
    long id = 0;
    while (m_accounts.count(id))
        ++id;
    AccountEntry entry;
    entry.id = id;
    entry.account = account;
    entry.uid = uid;
    m_accounts[id] = entry;
    return id;
}

bool SoftphoneCore::awaitsCallersAck(CallEntry &entry)
{
    if (!entry.incoming || entry.answerAcknowledged)
        return false;
    if (!entry.answered)
        return true;
    // liblinphone ends a call whose ACK never comes once the answer's retransmissions are over; a
    // call still up well after that was acknowledged, even if liblinphone did not say so (it keeps
    // quiet when a request of ours, such as an INFO or a REFER, went into the dialog first).
    if (steady_clock::now() - entry.answeredAt < kChangeLimit)
        return true;
    qCInfo(lcCore) << "call" << entry.id << "taken as acknowledged: its answer has stood for"
                   << duration_cast<seconds>(kChangeLimit).count() << "s";
    entry.answerAcknowledged = true;
    return false;
}

bool SoftphoneCore::callChangeMayStart(int callId)
{
    auto call = m_calls.find(callId);
    if (call == m_calls.end())
        return true; // ended: the change is dropped when it runs
    using S = linphone::Call::State;
    const S state = call->second.call->getState();
    // One re-INVITE at a time: liblinphone refuses a change while another is under way.
    if (state != S::StreamsRunning && state != S::Paused && state != S::PausedByRemote && state != S::Connected)
        return false;
    if (m_unconfirmed.count(callId))
        return false;
    if (awaitsCallersAck(call->second))
        return false;
    for (const PendingDtmf &p : m_dtmf)
        if (p.callId == callId && p.type == DTMF_SIP_INFO)
            return false; // those INFOs go first
    return true;
}

std::function<bool()> SoftphoneCore::holdChange(int callId, bool hold)
{
    auto entry = m_calls.find(callId);
    if (entry == m_calls.end())
        return [] { return true; };
    auto call = entry->second.call;
    if (hold) {
        return [this, call, callId] {
            // pause() does not report a refusal by the dialog: the call stays in Pausing and carries
            // the local 491 "Request pending". A 491 the call already carried (an earlier refusal,
            // which liblinphone keeps) hides a new one.
            const bool carried491 = call->getErrorInfo()->getProtocolCode() == 491;
            const int result = call->pause();
            if (call->getState() != linphone::Call::State::Pausing) {
                // Refused in another state (held already, ending): there is nothing to retry.
                if (result != 0)
                    qCWarning(lcCore) << "the call could not be put on hold in its state" << int(call->getState());
                return true;
            }
            if (result != 0 || call->getErrorInfo()->getProtocolCode() == 491)
                reinviteRefused(callId, result != 0 || !carried491);
            return true;
        };
    }
    return [this, call, callId] {
        // resume() reports a refusal by the dialog, leaving the call in Resuming.
        const int result = call->resume();
        if (result == 0)
            return true;
        if (call->getState() == linphone::Call::State::Resuming)
            reinviteRefused(callId, true);
        else
            qCWarning(lcCore) << "the call could not be taken off hold in its state" << int(call->getState());
        return true;
    };
}

void SoftphoneCore::changeMetGlare(int callId, bool hold)
{
    auto entry = m_calls.find(callId);
    if (entry == m_calls.end())
        return;
    CallEntry &e = entry->second;
    const auto now = steady_clock::now();
    if (e.glareSince == steady_clock::time_point())
        e.glareSince = now;
    if (now - e.glareSince >= kChangeLimit) {
        qCCritical(lcCore) << "call" << callId << "the far end refused the" << (hold ? "hold" : "release") << "for"
                           << duration_cast<seconds>(now - e.glareSince).count() << "s; ending the call";
        e.call->terminate();
        return;
    }
    // The caller made the Call-ID: 2.1 to 4 s for it, up to 2 s for the callee, in steps of 10 ms.
    static thread_local std::mt19937 random {std::random_device {}()};
    const int steps = e.incoming ? std::uniform_int_distribution<int>(0, 200)(random)
                                 : std::uniform_int_distribution<int>(210, 400)(random);
    qCInfo(lcCore) << "call" << callId << (hold ? "hold" : "release")
                   << "crossed the far end's own change; sent again in" << steps * 10 << "ms";
    // Ahead of the call's other changes: a release asked after this hold must still come after it.
    const auto first = std::find_if(m_deferred.begin(), m_deferred.end(),
                                    [callId](const Deferred &d) { return d.callId == callId; });
    m_deferred.insert(first, {callId, holdChange(callId, hold), now, now + milliseconds(10 * steps)});
}

void SoftphoneCore::reinviteRefused(int callId, bool known)
{
    const auto now = steady_clock::now();
    m_unconfirmed[callId] = {now, now + (known ? kChangeRetry : kTransactionLimit)};
}

void SoftphoneCore::confirmChanges(steady_clock::time_point now)
{
    using S = linphone::Call::State;
    for (auto it = m_unconfirmed.begin(); it != m_unconfirmed.end();) {
        const int id = it->first;
        auto call = m_calls.find(id);
        const S state = call == m_calls.end() ? S::End : call->second.call->getState();
        if (state != S::Pausing && state != S::Resuming) {
            it = m_unconfirmed.erase(it); // the re-INVITE went out and was answered, or the call ended
            continue;
        }
        if (now < it->second.nextTry) {
            ++it;
            continue;
        }
        // The refused change never went out. While the request in its way is pending the dialog
        // refuses this one as well; once that has ended, this one carries the change (its
        // parameters are still the hold's or the release's) and the call goes on as if the first
        // had gone.
        if (call->second.call->update(m_core->createCallParams(call->second.call)) == 0) {
            qCInfo(lcCore) << "call" << id << "change sent once the dialog's pending request ended";
            it = m_unconfirmed.erase(it);
            continue;
        }
        if (now - it->second.since >= kChangeLimit) {
            qCCritical(lcCore) << "call" << id << "stayed" << (state == S::Pausing ? "pausing" : "resuming") << "for"
                               << duration_cast<seconds>(now - it->second.since).count()
                               << "s: the SIP dialog refused the change; ending the call";
            it = m_unconfirmed.erase(it);
            call->second.call->terminate();
            continue;
        }
        it->second.nextTry = now + kChangeRetry;
        ++it;
    }
}

void SoftphoneCore::queueDtmf(int callId, const std::string &digits, int type)
{
    for (char digit : digits)
        m_dtmf.push_back({callId, digit, type});
    sendQueuedDtmf();
}

void SoftphoneCore::sendQueuedDtmf()
{
    // Calls whose digits wait, each in the order asked.
    std::vector<int> waiting;
    for (auto it = m_dtmf.begin(); it != m_dtmf.end() && steady_clock::now() >= m_nextDtmf;) {
        const PendingDtmf next = *it;
        auto call = m_calls.find(next.callId);
        if (call == m_calls.end()) {
            it = m_dtmf.erase(it); // the call ended first
            continue;
        }
        if (std::find(waiting.begin(), waiting.end(), next.callId) != waiting.end()) {
            ++it;
            continue;
        }
        // An INFO sent before the caller's ACK to our answer is held back by the dialog until that
        // ACK, and liblinphone then takes the ACK without telling: the call's changes, which wait for
        // it, would wait in vain.
        if (next.type == DTMF_SIP_INFO && awaitsCallersAck(call->second)) {
            waiting.push_back(next.callId);
            ++it;
            continue;
        }
        it = m_dtmf.erase(it);
        // The mode is the core's, and the core also decides from it whether offers and answers
        // carry telephone-event: it is switched for this digit only and put back at once.
        m_core->setUseInfoForDtmf(next.type == DTMF_SIP_INFO);
        m_core->setUseRfc2833ForDtmf(next.type == DTMF_RFC2833);
        const bool sent = call->second.call->sendDtmf(next.digit) == 0;
        useDefaultDtmfMode();
        if (!sent)
            qCWarning(lcCore) << "DTMF digit not sent on call" << next.callId;
        m_nextDtmf = steady_clock::now() + kDtmfGap;
        break;
    }
}

void SoftphoneCore::useDefaultDtmfMode()
{
    // Every digit names its own mode; between digits the core stays ready for telephone-event,
    // so that every offer and answer carries it whatever was sent before.
    m_core->setUseInfoForDtmf(false);
    m_core->setUseRfc2833ForDtmf(true);
}

RtpSession *SoftphoneCore::audioSession(int callId)
{
    auto entry = m_calls.find(callId);
    if (entry == m_calls.end())
        return nullptr;
    LinphoneCall *call = entry->second.call->cPtr();
    for (int i = 0; i < linphone_call_get_stream_count(call); ++i) {
        if (linphone_call_get_stream_type(call, i) != MSAudio)
            continue;
        RtpTransport *transport = linphone_call_get_meta_rtp_transport(call, i);
        return transport ? transport->session : nullptr;
    }
    return nullptr;
}

bool SoftphoneCore::canSendRfc2833(int callId)
{
    RtpSession *session = audioSession(callId);
    return session && rtp_session_telephone_events_supported(session) >= 0;
}

bool SoftphoneCore::mediaHasDestination(int callId)
{
    // liblinphone gives a stream no destination when it cannot resolve the peer's address, and
    // carries on; a call without audio stream is left alone.
    RtpSession *session = audioSession(callId);
    return !session || session->rtp.gs.rem_addrlen > 0;
}

void SoftphoneCore::deferCallChange(int callId, std::function<bool()> change)
{
    const auto now = steady_clock::now();
    m_deferred.push_back({callId, std::move(change), now, now});
    // At once when nothing is in its way.
    runDeferred();
}

bool SoftphoneCore::endCall(int callId)
{
    auto entry = m_calls.find(callId);
    if (entry == m_calls.end())
        return false;
    auto call = entry->second.call;
    // Changes still waiting are moot once the call is to end.
    m_deferred.erase(std::remove_if(m_deferred.begin(), m_deferred.end(),
                                    [callId](const Deferred &d) { return d.callId == callId; }),
                     m_deferred.end());
    if (!reinviteOut(callId))
        return call->terminate() == 0;
    qCDebug(lcCore) << "call" << callId << "ends once its re-INVITE is answered";
    const auto now = steady_clock::now();
    m_deferred.push_back({callId, [call] { return call->terminate() == 0; }, now, now, true});
    return true;
}

bool SoftphoneCore::reinviteOut(int callId) const
{
    using S = linphone::Call::State;
    auto entry = m_calls.find(callId);
    if (entry == m_calls.end())
        return false;
    const S state = entry->second.call->getState();
    return (state == S::Pausing || state == S::Resuming || state == S::Updating)
        && !m_unconfirmed.count(callId); // an unconfirmed change may never have gone out
}

void SoftphoneCore::runDeferred()
{
    const auto now = steady_clock::now();
    for (auto it = m_deferred.begin(); it != m_deferred.end();) {
        bool earlierForCall = false;
        for (auto before = m_deferred.begin(); before != it; ++before)
            earlierForCall |= before->callId == it->callId;
        const int id = it->callId;
        auto call = m_calls.find(id);
        if (call == m_calls.end()) {
            m_deferred.erase(it); // the call ended first
            return;
        }
        const bool forced = it->runAtLimit && now - it->asked >= kChangeLimit;
        // A hang-up waits only for the answer to the call's own re-INVITE: what gates a new change
        // (queued digits, the caller's ACK of our answer) does not stand in the way of ending it.
        const bool ready = it->runAtLimit ? !reinviteOut(id) : callChangeMayStart(id);
        if (!forced && (earlierForCall || now < it->nextTry || !ready)) {
            ++it;
            continue;
        }
        if (!it->change()) {
            if (now - it->asked >= kChangeLimit) {
                qCCritical(lcCore) << "call" << id << "change given up: the SIP dialog refused it for"
                                   << duration_cast<seconds>(now - it->asked).count() << "s";
                m_deferred.erase(it);
            } else {
                it->nextTry = now + kChangeRetry;
            }
            return;
        }
        m_deferred.erase(it);
        return; // the change moved the call on; look again at the next pass
    }
}

void SoftphoneCore::withSink(bool preview, const std::function<void(VirtualVideoRender *)> &deliver)
{
    std::lock_guard<std::recursive_mutex> lock(m_sinkMutex);
    VirtualVideoRender *render
        = preview ? (m_previewShown ? m_previewSink : nullptr) : (m_incomingShown ? m_incomingSink : nullptr);
    if (render)
        deliver(render);
}

void SoftphoneCore::setSink(bool preview, VirtualVideoRender *render)
{
    std::lock_guard<std::recursive_mutex> lock(m_sinkMutex);
    (preview ? m_previewSink : m_incomingSink) = render;
}

void SoftphoneCore::setSinkShown(bool preview, bool shown)
{
    std::lock_guard<std::recursive_mutex> lock(m_sinkMutex);
    (preview ? m_previewShown : m_incomingShown) = shown;
}
