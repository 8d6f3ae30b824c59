/*
 * Drives one liblinphone core directly and records when an outgoing call starts, when its media
 * runs and how it ends. The constructor configures and starts the core, registerAt() adds the
 * account, and call() clears the old results and sends the invite. After that the owner has to
 * keep calling iterate(), during which the core reports state changes to BarePhoneEvents, which
 * writes them into the phone's fields. Those fields have no locking, so one thread must do it all.
 */
#include "BarePhone.h"

#include <linphone++/linphone.hh>
#include <linphone/core.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {

// One second of 8 kHz 16-bit mono silence.
bool writeSilentWav(const QString &path)
{
    const quint32 rate = 8000, bytes = rate * 2;
    QByteArray wav;
    auto put32 = [&wav](quint32 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char *>(&v), 4);
    };
    auto put16 = [&wav](quint16 v) {
        v = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char *>(&v), 2);
    };
    wav.append("RIFF");
    // RIFF counts what follows its first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data header make 36, plus 16000 bytes of samples, so 16036 here.
    put32(36 + bytes);
    wav.append("WAVEfmt ");
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    wav.append("data");
    put32(bytes);
    wav.append(QByteArray(int(bytes), '\0'));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

} // namespace

class BarePhoneEvents : public linphone::CoreListener
{
public:
    explicit BarePhoneEvents(BarePhone *phone)
        : p(phone)
    {
    }

    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &,
                                           const std::shared_ptr<linphone::Account> &,
                                           linphone::RegistrationState state, const std::string &) override
    {
        // Other states change nothing, and neither flag is ever cleared: a phone that registered
        // once keeps reporting it.
        if (state == linphone::RegistrationState::Ok)
            p->m_registered = true;
        else if (state == linphone::RegistrationState::Failed)
            p->m_registrationFailed = true;
    }

    void onCallStateChanged(const std::shared_ptr<linphone::Core> &core, const std::shared_ptr<linphone::Call> &call,
                            linphone::Call::State state, const std::string &) override
    {
        using S = linphone::Call::State;
        if (state == S::IncomingReceived && p->autoAnswer) {
            call->acceptWithParams(core->createCallParams(call));
            return;
        }
        // An answered incoming call goes through the same states; without this check it would
        // overwrite the results of the outgoing one.
        if (call->getDir() != linphone::Call::Dir::Outgoing)
            return;
        // StreamsRunning can come again within one call, for instance after a re-INVITE, so the
        // first one alone sets the time.
        if (state == S::StreamsRunning && !p->mediaRunning) {
            p->mediaAt = BarePhone::Clock::now();
            p->mediaRunning = true;
        } else if (state == S::End || state == S::Error) {
            // A callee that declines with 486 gives endCode 486; without error info the code is 0.
            p->ended = true;
            auto info = call->getErrorInfo();
            p->endCode = info ? info->getProtocolCode() : 0;
        }
    }

private:
    BarePhone *p;
};

void BarePhone::useFolder(const QString &root)
{
    QDir().mkpath(root + QStringLiteral("/plugins"));
    auto factory = linphone::Factory::get();
    // liblinphone wants the trailing separators.
    factory->setDataDir((root + QLatin1Char('/')).toStdString());
    factory->setConfigDir((root + QLatin1Char('/')).toStdString());
    factory->setMspluginsDir((root + QStringLiteral("/plugins/")).toStdString());
}

BarePhone::BarePhone(const QString &user, const QString &dir)
    : m_user(user)
{
    QDir().mkpath(dir);
    const std::string d = dir.toStdString();
    auto factory = linphone::Factory::get();
    auto config = factory->createConfig("");
    // The databases go under dir, so two phones do not share them as long as each gets its own
    // folder.
    config->setString("storage", "uri", d + "/linphone.db");
    config->setString("storage", "backend", "sqlite3");
    config->setString("misc", "zrtp_secrets_file", d + "/zrtp-secrets.db");
    config->setString("misc", "call_logs_db_uri", d + "/call-history.db");
    config->setString("misc", "friends_db_uri", d + "/friends.db");
    config->setString("misc", "uuid", "0");
    config->setInt("misc", "max_calls", 4);
    config->setInt("sip", "ipv6_enabled", 0);
    config->setInt("video", "display", 1);
    config->setInt("video", "capture", 0);
    config->setInt("sip", "guess_hostname", 0);
    config->setInt("sip", "use_rfc2833", 1);
    config->setString("sip", "bind_address", "127.0.0.1");
    config->setString("rtp", "bind_address", "127.0.0.1");
    const QString silence = dir + QStringLiteral("/silence.wav");
    writeSilentWav(silence);

    m_core = factory->createCoreWithConfig(config, nullptr);
    m_events = std::make_shared<BarePhoneEvents>(this);
    m_core->addListener(m_events);
    m_core->enableAutoIterate(false);
    m_core->setGuessHostname(false);

    auto transports = factory->createTransports();
    // -1 lets the system pick a free port, so two cores can run on one host; 0 turns TLS off.
    transports->setUdpPort(-1);
    transports->setTcpPort(-1);
    transports->setTlsPort(0);
    m_core->setTransports(transports);
    // Free media ports, as the layer takes: two cores on one fixed port would share each other's RTP.
    m_core->setAudioPort(-1);
    m_core->setVideoPort(-1);
    m_core->setTextPort(-1);

    m_core->enableVideoCapture(false);
    auto policy = factory->createVideoActivationPolicy();
    policy->setAutomaticallyInitiate(false);
    policy->setAutomaticallyAccept(false);
    m_core->setVideoActivationPolicy(policy);

    // The media settings the layer applies by default.
    m_core->setPlaybackGainDb(0);
    m_core->setMicGainDb(0);
    m_core->setMaxCalls(2);
    m_core->enableEchoCancellation(true);
    linphone_core_enable_generic_comfort_noise(m_core->cPtr(), false);
    m_core->setNortpTimeout(30);
    m_core->setUseInfoForDtmf(false);
    m_core->setUseRfc2833ForDtmf(true);
    m_core->setPlayFile(silence.toStdString());
    m_core->setRecordFile((dir + QStringLiteral("/received.wav")).toStdString());
    // Sound comes from silence.wav and goes to received.wav, so no sound card is needed.
    m_core->setUseFiles(true);
    m_core->setIncTimeout(60);
    m_core->setInCallTimeout(0);
    m_core->enableKeepAlive(true);
    m_core->start();
}

BarePhone::~BarePhone()
{
    // The listener stays attached until the core has stopped, so state changes from ending the
    // calls still reach it while the phone's members exist.
    m_outgoing.reset();
    m_core->terminateAllCalls();
    m_core->stop();
    m_core->removeListener(m_events);
}

// True means just that the account was added; the registrar's answer arrives during later
// iterate() calls and shows in registered() or registrationFailed().
bool BarePhone::registerAt(const QString &host, quint16 port, const QString &domain)
{
    auto factory = linphone::Factory::get();
    auto params = m_core->createAccountParams();
    params->setIdentityAddress(factory->createAddress(QStringLiteral("sip:%1@%2").arg(m_user, domain).toStdString()));
    auto server = factory->createAddress(QStringLiteral("sip:%1:%2;transport=udp").arg(host).arg(port).toStdString());
    if (!server || params->setServerAddress(server) != 0)
        return false;
    params->enableRegister(true);
    params->enableOutboundProxy(true);
    params->enablePublish(false);
    params->setExpires(600);
    auto account = m_core->createAccount(params);
    if (m_core->addAccount(account) != 0)
        return false;
    m_core->setDefaultAccount(account);
    return true;
}

void BarePhone::iterate()
{
    m_core->iterate();
}

bool BarePhone::call(const QString &user)
{
    // Cleared before the invite, because results left from the last call would end the caller's
    // wait at once. calledAt is taken before the address is parsed, so that cost counts as set-up
    // time.
    mediaRunning = false;
    ended = false;
    endCode = 0;
    calledAt = Clock::now();
    // A bare user name, completed with the account's domain as the layer does it.
    auto address = m_core->interpretUrl(user.toStdString());
    if (!address)
        return false;
    auto params = m_core->createCallParams(nullptr);
    m_outgoing = m_core->inviteAddressWithParams(address, params);
    return m_outgoing != nullptr;
}

void BarePhone::hangUp()
{
    // m_outgoing is null until an invite has succeeded. terminate() starts the release, and
    // liveCalls() may stay above 0 until more iterate() calls have run.
    if (m_outgoing)
        m_outgoing->terminate();
}

int BarePhone::liveCalls() const
{
    return m_core->getCallsNb();
}
