/*
 * Carries out the program's softphone requests on liblinphone: accounts, calls, recording, sound
 * devices, cameras, codecs and presence. Most methods pass a lambda to SoftphoneCore's run() and
 * return its result; the accounts, call entries and other state they share live in that object.
 * The program holds numeric ids, which are looked up anew on each request, so an id that is no
 * longer known is normally refused. Hold, video and DTMF requests are handed to SoftphoneCore to
 * be done later, so their success means accepted, not finished. Playback and microphone levels
 * take another way, through LibConfig and the settings.
 */
#include "LinphoneSoftphone.h"

#include "LibConfig.h"
#include "LibSettings.h"
#include "SoftphoneCore.h"

#include <linphone++/linphone.hh>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcLib, "voicewire.lib")

namespace {

// What a registration lost with the network reports: no server is reachable, as a call that
// fails on the network reports.
constexpr int kNetworkLostCode = 503;
// developeTestapi options.
constexpr int kTestNetworkReachable = 1;

// The position is the resolution number that videoCodecInit() takes, 0 for qvga and 4 for 720p, so
// reordering the entries changes what callers get.
const char *const kVideoDefinitions[] = {"qvga", "cif", "vga", "4cif", "720p", "1080p"};

std::string transportParam(SIP_Transport t)
{
    // A value other than TCP or TLS counts as UDP, so a server address is never left without a
    // transport.
    switch (t) {
    case TCP:
        return "tcp";
    case TLS:
        return "tls";
    default:
        return "udp";
    }
}

// "Name:value;Name2:value2" as sent with calls and registrations.
std::vector<std::pair<std::string, std::string>> parseHeaders(const QString &text)
{
    // Malformed items are dropped one by one while the rest are kept: "X-A: 1;bad;X-B:2" gives X-A
    // with 1 and X-B with 2. A value may hold colons, as the first one splits the item, but not a
    // semicolon.
    std::vector<std::pair<std::string, std::string>> headers;
    const QStringList items = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const int colon = item.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString name = item.left(colon).trimmed();
        const QString value = item.mid(colon + 1).trimmed();
        // A header name is a SIP token; anything else would let text end the header block.
        static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9.!%*_+`'~-]+$"));
        if (!token.match(name).hasMatch() || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
            continue;
        headers.emplace_back(name.toStdString(), value.toStdString());
    }
    return headers;
}

int stateOf(const std::shared_ptr<linphone::Call> &call)
{
    using S = linphone::Call::State;
    // Folds liblinphone's many call states into the few numbers reported in
    // AviableCallInfo::state. Both directions share a number where the stage is the same, as with
    // early media; the incoming field tells them apart.
    switch (call->getState()) {
    case S::Idle:
    case S::OutgoingInit:
        return 1;
    case S::IncomingReceived:
    case S::PushIncomingReceived:
        return 2;
    case S::IncomingEarlyMedia:
    case S::OutgoingEarlyMedia:
        return 3;
    case S::OutgoingProgress:
    case S::OutgoingRinging:
        return 4;
    case S::End:
    case S::Error:
    case S::Released:
        return 6;
    // Connected, running, paused and updating calls all end up here, so a held call reads the same
    // as one in conversation.
    default:
        return 5;
    }
}

QString codecId(const std::shared_ptr<linphone::PayloadType> &pt)
{
    // Gives names such as opus/48000/2. This text is both what getCodecs() shows and, in lower
    // case, the key of codecPriority, so a change of format has to reach both uses. A channel
    // count below 1 is written as 1.
    return QStringLiteral("%1/%2/%3")
        .arg(QString::fromStdString(pt->getMimeType()))
        .arg(pt->getClockRate())
        .arg(std::max(1, pt->getChannels()));
}

} // namespace

LinphoneSoftphone::LinphoneSoftphone(SipEventReciever *receiver, SIP_Transport transport, bool videoCapable, bool ipv6)
    : d(new SoftphoneCore(receiver, transport, videoCapable, ipv6))
{
}

// Defined in this file because destroying d needs the complete SoftphoneCore type.
LinphoneSoftphone::~LinphoneSoftphone() = default;

// A user already known by user@domain gets its account updated and registered again under the same
// id; otherwise a new account is made. accId is written only on success, and true means that
// registering has begun: the server's answer comes later.
bool LinphoneSoftphone::registerToServer(AcccConfig acc, long &accId)
{
    const ServerConfigure sip = acc.sip;
    if (sip.userID.isEmpty() || sip.serverAddr.isEmpty()) {
        qCWarning(lcLib) << "registerToServer: no user or no server";
        return false;
    }
    // The server stands in for a missing domain, so user 100 with no domain becomes 100@server.
    // The domain goes into the identity, while requests are still routed to serverAddr.
    const QString domain = sip.domain.isEmpty() ? sip.serverAddr : sip.domain;
    return d->run([&]() -> bool {
        auto factory = linphoneFactory();
        auto core = d->core();
        const QString uid = sip.userID + QLatin1Char('@') + domain;
        auto identity = factory->createAddress(QStringLiteral("sip:%1").arg(uid).toStdString());
        QString server = QStringLiteral("sip:%1").arg(sip.serverAddr);
        // A port of 0 or less is left out, which leaves the port to liblinphone's address
        // resolution. With port 5070 and TLS the text ends in ":5070;transport=tls".
        if (sip.port > 0)
            server += QStringLiteral(":%1").arg(sip.port);
        server += QStringLiteral(";transport=") + QString::fromStdString(transportParam(sip.transport));
        if (!identity) {
            qCWarning(lcLib) << "registerToServer: not a usable SIP identity";
            return false;
        }

        const std::string realm = sip.authWithDomain ? domain.toStdString() : std::string();
        // The former credentials of this user and domain go first, so that a changed password
        // replaces the old one instead of standing beside it.
        if (auto old = core->findAuthInfo("", sip.userID.toStdString(), domain.toStdString()))
            core->removeAuthInfo(old);
        // Credentials have to be in the core before the account registers, because the server may
        // challenge the very first REGISTER.
        core->addAuthInfo(factory->createAuthInfo(sip.userID.toStdString(), sip.userID.toStdString(),
                                                  sip.userPWD.toStdString(), "", realm, domain.toStdString()));

        long known = -1;
        // This calls run() again from inside a lambda that run() is executing, so run() must allow
        // nested use.
        if (getSipAccountByUid(uid, known)) {
            SoftphoneCore::AccountEntry *entry = d->accountById(known);
            // An account's parameters cannot be edited in place: the clone is changed and takes
            // effect with setParams().
            auto params = entry->account->getParams()->clone();
            params->setServerAddress(factory->createAddress(server.toStdString()));
            params->enableRegister(true);
            params->enableOutboundProxy(true);
            // These are the flags that unRegister() sets. Resetting them keeps the choices of an
            // earlier sign-out from applying to this sign-in.
            entry->notifyRemoval = true;
            entry->removeWhenCleared = false;
            entry->account->setParams(params);
            for (const auto &h : parseHeaders(sip.extraHeads))
                entry->account->setCustomHeader(h.first, h.second);
            // Asks for a REGISTER even when the parameters equal the former ones. It comes after
            // the headers so that the request carries them.
            entry->account->refreshRegister();
            accId = known;
            return true;
        }

        auto params = core->createAccountParams();
        params->setIdentityAddress(identity);
        auto serverAddress = factory->createAddress(server.toStdString());
        if (!serverAddress || params->setServerAddress(serverAddress) != 0) {
            qCWarning(lcLib) << "registerToServer: bad server address" << server;
            return false;
        }
        params->enableRegister(true);
        // Every request goes through the registrar's proxy, which knows where the peers are.
        params->enableOutboundProxy(true);
        params->enablePublish(false);
        // Read when an account is created; the branch for a known account keeps the expiry it has.
        // toInt() falls back to 600 for a number that is not whole, such as 90.5.
        params->setExpires(LibSettings::lookup(LibSettings::instance().current(), "AccountReg.expires").toInt(600));
        auto account = core->createAccount(params);
        // Set before addAccount(), which may start the registration, so that the first REGISTER
        // already has these headers.
        for (const auto &h : parseHeaders(sip.extraHeads))
            account->setCustomHeader(h.first, h.second);
        if (core->addAccount(account) != 0)
            return false;
        accId = d->addAccount(account, uid);
        // The account with id 0 becomes the default one; makeVoiceCall2() moves the default to the
        // account it is given.
        if (d->accountById(accId) && accId == 0)
            core->setDefaultAccount(account);
        return true;
    });
}

bool LinphoneSoftphone::getSipAccountByUid(const QString &uid, long &accId)
{
    return d->run([&]() -> bool {
        for (const auto &entry : d->accounts()) {
            // Case is ignored, so Bob@Example and bob@example are one account and
            // registerToServer() renews it rather than adding a second. When nothing matches,
            // accId keeps the caller's value.
            if (entry.second.uid.compare(uid, Qt::CaseInsensitive) == 0) {
                accId = entry.first;
                return true;
            }
        }
        return false;
    });
}

bool LinphoneSoftphone::getSipAccountById(long accId, QString &uid)
{
    return d->run([&]() -> bool {
        SoftphoneCore::AccountEntry *e = d->accountById(accId);
        if (!e)
            return false;
        uid = e->uid;
        return true;
    });
}

// Returns 200 for a registration that stands or was taken back on request, 503 for one lost with
// the network, and otherwise the code of the account's last error. An unknown account gives 0.
int LinphoneSoftphone::getAccountRegSipCode(long accId)
{
    return d->run([&]() -> int {
        SoftphoneCore::AccountEntry *e = d->accountById(accId);
        if (!e)
            return 0;
        // A cleared registration is an unregistration the program asked for and the server took:
        // its report may reach the program after the next sign-in began, and must not read there
        // as that sign-in's failure.
        if (e->account->getState() == linphone::RegistrationState::Ok
            || e->account->getState() == linphone::RegistrationState::Cleared)
            return 200;
        // Tested before the error info, so that the network loss is reported rather than a code
        // left by an earlier server response.
        if (e->lostWithNetwork)
            return kNetworkLostCode;
        auto ei = e->account->getErrorInfo();
        return ei ? ei->getProtocolCode() : 0;
    });
}

bool LinphoneSoftphone::unRegister(long accId, bool notify, int option)
{
    return d->run([&]() -> bool {
        SoftphoneCore::AccountEntry *e = d->accountById(accId);
        if (!e)
            return false;
        // Both flags are stored before setParams() below, so that state changes it brings about
        // find them already in place.
        e->notifyRemoval = notify;
        e->removeWhenCleared = option == AcccConfig::REG_UNREGISTER;
        // With a registration in place or under way, the server has to be told and the outcome
        // arrives as a state change. In the other states no such change is to be expected, so the
        // report is queued right here.
        if (e->account->getState() != linphone::RegistrationState::Ok
            && e->account->getState() != linphone::RegistrationState::Progress) {
            // Nothing to take back at the server.
            if (notify) {
                // The id is copied because the event may be delivered when the entry no longer
                // exists.
                const long id = e->id;
                d->queueEvent([id](SipEventReciever *r) { r->sipDisconnected(id); });
            }
            if (e->removeWhenCleared) {
                // The removal is put off since the entry and its account are still used below. The
                // lambda holds its own reference to the account and the id, not the entry pointer,
                // which may be invalid by then.
                auto acc = e->account;
                d->afterEvents([this, id = e->id, acc] {
                    d->core()->removeAccount(acc);
                    d->forgetAccount(id);
                });
            }
            auto params = e->account->getParams()->clone();
            params->enableRegister(false);
            e->account->setParams(params);
            return true;
        }
        auto params = e->account->getParams()->clone();
        // Switching registration off makes liblinphone send a REGISTER that ends the binding at
        // the server; true means this was set in motion, not that the server has confirmed it.
        params->enableRegister(false);
        e->account->setParams(params);
        return true;
    });
}

// Returns the id of the new call, or -1 when the address cannot be used or liblinphone does not
// start the call. The id comes back while the call is still being set up, so later progress has to
// be followed through events.
int LinphoneSoftphone::makeVoiceCall2(const QString &dest, const QString &extraHeaders, long accId)
{
    return d->run([&]() -> int {
        auto core = d->core();
        auto address = core->interpretUrl(dest.trimmed().toStdString());
        if (!address) {
            qCWarning(lcLib) << "makeVoiceCall2: not a callable address";
            return -1;
        }
        auto params = core->createCallParams(nullptr);
        if (!params)
            return -1;
        for (const auto &h : parseHeaders(extraHeaders))
            params->addCustomHeader(h.first, h.second);
        // The call goes out from the core's default account, so the chosen one is made the default
        // before the invite. It stays the default afterwards; an unknown accId leaves the default
        // as it is.
        if (SoftphoneCore::AccountEntry *e = d->accountById(accId))
            core->setDefaultAccount(e->account);
        auto call = core->inviteAddressWithParams(address, params);
        if (!call)
            return -1;
        SoftphoneCore::CallEntry *entry = d->callFor(call, true);
        entry->accId = accId;
        return entry->id;
    });
}

bool LinphoneSoftphone::answerCall(long, int callId)
{
    return d->run([&]() -> bool {
        SoftphoneCore::CallEntry *e = d->callById(callId);
        if (!e || !e->incoming)
            return false;
        // Accepting may run the call's whole life inside liblinphone, entry included.
        const int id = e->id;
        // Built from the incoming call itself, so that the answer starts from what the caller
        // offered rather than from blank parameters.
        auto params = d->core()->createCallParams(e->call);
        if (!params || e->call->acceptWithParams(params) != 0)
            return false;
        d->lastAnswered = id;
        return true;
    });
}

bool LinphoneSoftphone::releaseCall(long, int callId)
{
    return d->run([&]() -> bool {
        SoftphoneCore::CallEntry *e = d->callById(callId);
        if (!e)
            return false;
        // An incoming call not yet answered is declined, so the caller learns that it was refused.
        // Other calls, an outgoing one still ringing included, go through endCall().
        if (e->incoming && !e->answered)
            return e->call->decline(linphone::Reason::Declined) == 0;
        return d->endCall(e->id);
    });
}

bool LinphoneSoftphone::setOnHold(long, int callId)
{
    return d->run([&]() -> bool {
        SoftphoneCore::CallEntry *e = d->callById(callId);
        if (!e || !e->answered)
            return false;
        // The change is handed over and true is returned at once, so it does not yet mean that the
        // call is on hold.
        d->deferCallChange(e->id, d->holdChange(e->id, true));
        return true;
    });
}

bool LinphoneSoftphone::releaseHold(long, int callId)
{
    return d->run([&]() -> bool {
        SoftphoneCore::CallEntry *e = d->callById(callId);
        if (!e || !e->answered)
            return false;
        // Goes the same way as setOnHold() with the opposite aim; again true says only that the
        // change was handed over.
        d->deferCallChange(e->id, d->holdChange(e->id, false));
        return true;
    });
}

bool LinphoneSoftphone::xferCall(const QString &target, long, int callId)
{
    return d->run([&]() -> bool {
        SoftphoneCore::CallEntry *e = d->callById(callId);
        if (!e || !e->answered)
            return false;
        auto address = d->core()->interpretUrl(target.trimmed().toStdString());
        // A blind transfer: liblinphone sends a REFER to the far end. Success means that the
        // request went out, not that the target took the call.
        return address && e->call->transferTo(address) == 0;
    });
}

bool LinphoneSoftphone::redirectCall(const QString &target, long, int callId)
{
    return d->run([&]() -> bool {
        SoftphoneCore::CallEntry *e = d->callById(callId);
        // Redirecting replaces the answer to the INVITE with a pointer to another address, so it
        // is possible only while an incoming call is unanswered; after that xferCall() is the way.
        if (!e || !e->incoming || e->answered)
            return false;
        auto address = d->core()->interpretUrl(target.trimmed().toStdString());
        return address && e->call->redirectTo(address) == 0;
    });
}

bool LinphoneSoftphone::sendDtmf(const QString &digits, int type, int callId)
{
    // The whole string is checked before anything is queued, so a wrong character in the middle
    // cannot leave half the digits sent. An empty string is refused as well.
    static const QRegularExpression valid(QStringLiteral("^[0-9*#A-Da-d]+$"));
    if (!valid.match(digits).hasMatch())
        return false;
    return d->run([&]() -> bool {
        SoftphoneCore::CallEntry *e = d->callById(callId);
        if (!e || !e->answered)
            return false;
        // RFC 2833 digits travel inside the audio stream as telephone-event packets, which work
        // only if the call negotiated that payload. Refusing here tells the caller to choose
        // another type instead of losing the digits silently.
        if (type == DTMF_RFC2833 && !d->canSendRfc2833(e->id)) {
            qCWarning(lcLib) << "sendDtmf: the call has no telephone-event payload";
            return false;
        }
        // Digits are queued and the method returns before they are sent. Letters go in upper case,
        // so 12a is queued as 12A.
        d->queueDtmf(e->id, digits.toUpper().toStdString(), type);
        return true;
    });
}

bool LinphoneSoftphone::sendSipInfo(const QString &type, const QString &body, int callId)
{
    return d->run([&]() -> bool {
        SoftphoneCore::CallEntry *e = d->callById(callId);
        if (!e || !e->answered)
            return false;
        auto core = d->core();
        auto info = core->createInfoMessage();
        auto content = core->createContent();
        // A type with a slash becomes the content type, so application/dtmf-relay splits into
        // application and dtmf-relay. A bare word such as ping goes into the X-Info-Type header
        // over a text/plain body. With the slash in first place, the word check below refuses the
        // text.
        const int slash = type.indexOf(QLatin1Char('/'));
        if (slash > 0) {
            content->setType(type.left(slash).trimmed().toStdString());
            content->setSubtype(type.mid(slash + 1).trimmed().toStdString());
        } else {
            static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9._+-]+$"));
            if (!word.match(type).hasMatch())
                return false;
            info->addHeader("X-Info-Type", type.toStdString());
            content->setType("text");
            content->setSubtype("plain");
        }
        content->setUtf8Text(body.toStdString());
        info->setContent(content);
        return e->call->sendInfoMessage(info) == 0;
    });
}

bool LinphoneSoftphone::putCallInConferece(long, int, int)
{
    return d->run([&]() -> bool {
        auto core = d->core();
        // A conference needs two calls at least. addAllToConference() then takes in all calls of
        // the core, not a chosen pair.
        if (core->getCallsNb() < 2)
            return false;
        return core->addAllToConference() == 0;
    });
}

bool LinphoneSoftphone::playFileToCall(const QString &file, int callId, long)
{
    if (!QFileInfo(file).isFile())
        return false;
    return d->run([&]() -> bool {
        SoftphoneCore::CallEntry *e = d->callById(callId);
        // The player feeds a file into the call's media streams, so they have to be running; an
        // answered call alone is not enough.
        if (!e || !e->mediaRunning)
            return false;
        auto player = e->call->getPlayer();
        if (!player)
            return false;
        // The player may still hold the file of an earlier request, so it is closed before the
        // next one is opened.
        player->close();
        if (player->open(file.toStdString()) != 0)
            return false;
        return player->start() == 0;
    });
}

// Records to the call's own recordPath() first and only notes the wanted file; stopRecord() moves
// the finished recording there. Returns an id for stopRecord(), or -1 when no recording was
// started.
int LinphoneSoftphone::startRecord(const QString &file, long, int callId)
{
    if (file.isEmpty())
        return -1;
    return d->run([&]() -> int {
        SoftphoneCore::CallEntry *e = d->callById(callId);
        // The entry has room for one recording id and one target, so a second recording on the
        // same call is refused while the first runs.
        if (!e || !e->mediaRunning || e->call->getParams()->isRecording())
            return -1;
        // Removes what an earlier recording left at this path, so that old audio cannot end up in
        // the new target.
        QFile::remove(d->recordPath(e->id));
        e->call->startRecording();
        // startRecording() gives no result, so the call is asked whether the recording really
        // began before an id is handed out.
        if (!e->call->getParams()->isRecording())
            return -1;
        e->recordId = d->nextRecordId++;
        e->recordTarget = file;
        return e->recordId;
    });
}

bool LinphoneSoftphone::stopRecord(int recordId, long, int callId)
{
    return d->run([&]() -> bool {
        SoftphoneCore::CallEntry *e = nullptr;
        for (auto &entry : d->calls()) {
            SoftphoneCore::CallEntry &c = entry.second;
            // A negative callId matches the recording on whichever call has it. Negative record
            // ids are kept out because -1 marks a call whose recording has ended, and would
            // otherwise match it.
            if (!e && recordId >= 0 && c.recordId == recordId && (callId < 0 || c.id == callId))
                e = &c;
        }
        if (!e || !e->call->getParams()->isRecording())
            return false;
        e->call->stopRecording();
        e->recordId = -1;
        // Replace the target only once the recording is complete.
        const QString done = d->recordPath(e->id);
        // QFile::rename() does not overwrite an existing file, so the target has to go first.
        QFile::remove(e->recordTarget);
        // If the rename fails, a copy is tried. Removing the source counts towards success there,
        // so false can also mean that the target is complete but the call's own file was left
        // behind.
        const bool moved
            = QFile::rename(done, e->recordTarget) || (QFile::copy(done, e->recordTarget) && QFile::remove(done));
        e->recordTarget.clear();
        return moved;
    });
}

AviableCallInfoList LinphoneSoftphone::getAviableCalls()
{
    return d->run([&]() -> AviableCallInfoList {
        AviableCallInfoList list;
        for (auto &entry : d->calls()) {
            SoftphoneCore::CallEntry *e = &entry.second;
            AviableCallInfo info;
            info.callId = e->id;
            auto remote = e->call->getRemoteAddress();
            info.peerAddr = remote ? remote->asString() : std::string();
            info.accountId = e->accId;
            info.state = stateOf(e->call);
            info.incoming = e->incoming ? 1 : 0;
            info.mediaStreams.push_back(MediaInfo::MEDIA_AUDIO);
            // The current parameters tell what was negotiated, not what was asked for, so a call
            // whose video was turned down lists audio only.
            if (auto p = e->call->getCurrentParams(); p && p->videoEnabled())
                info.mediaStreams.push_back(MediaInfo::MEDIA_VIDEO);
            info.startTime = e->startTime;
            list.push_back(info);
        }
        return list;
    });
}

std::string LinphoneSoftphone::getInvitedCallSipHead(const std::string &name, int callId, long)
{
    return d->run([&]() -> std::string {
        SoftphoneCore::CallEntry *e = d->callById(callId);
        // Only an incoming call has an INVITE from the far end to read headers from. An unknown
        // call, an outgoing one and a header that was not sent all give an empty string.
        if (!e || !e->incoming)
            return std::string();
        auto remote = e->call->getRemoteParams();
        return remote ? remote->getCustomHeader(name) : std::string();
    });
}

// Describes the call that callById(-1) picks, as a compact JSON object. Fields are added only when
// liblinphone has the figures, so readers must cope with missing keys; without a call the result
// is {}.
std::string LinphoneSoftphone::callStaticInfo(long)
{
    return d->run([&]() -> std::string {
        SoftphoneCore::CallEntry *e = d->callById(-1);
        QJsonObject o;
        if (e) {
            o.insert("callId", e->id);
            o.insert("quality", double(e->call->getCurrentQuality()));
            // startTime is in whole seconds since the epoch, and 0 means not started: a start at
            // 1000 read at 1042 gives 42, while an unset start gives 0 instead of the whole time
            // since 1970.
            o.insert("duration", e->startTime ? QDateTime::currentSecsSinceEpoch() - e->startTime : 0);
            if (auto params = e->call->getCurrentParams()) {
                if (auto pt = params->getUsedAudioPayloadType())
                    o.insert("audioCodec", codecId(pt));
                if (auto pt = params->getUsedVideoPayloadType())
                    o.insert("videoCodec", codecId(pt));
            }
            if (auto s = e->call->getAudioStats()) {
                o.insert("audioDownloadKbps", double(s->getDownloadBandwidth()));
                o.insert("audioUploadKbps", double(s->getUploadBandwidth()));
                o.insert("audioJitterMs", double(s->getJitterBufferSizeMs()));
                o.insert("audioLossRate", double(s->getReceiverLossRate()));
                o.insert("roundTripDelay", double(s->getRoundTripDelay()));
            }
            if (auto s = e->call->getVideoStats()) {
                o.insert("videoDownloadKbps", double(s->getDownloadBandwidth()));
                o.insert("videoUploadKbps", double(s->getUploadBandwidth()));
            }
        }
        return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
    });
}

bool LinphoneSoftphone::developeTestapi(int option, const QString &target)
{
    // Only the exact texts 0 and 1 are taken, so a mistyped target cannot switch the network
    // state.
    if (option == kTestNetworkReachable && (target == QLatin1String("0") || target == QLatin1String("1"))) {
        // As the stack's own network watch would, without taking the host's network away.
        const bool reachable = target == QLatin1String("1");
        return d->run([&] {
            d->core()->setNetworkReachable(reachable);
            return true;
        });
    }
    qCDebug(lcLib) << "developeTestapi: no test option" << option;
    return false;
}

void LinphoneSoftphone::setMonitorCallBack(SDKMionitorCallBack *callback)
{
    d->run([&] { d->setMonitor(callback); });
}

bool LinphoneSoftphone::enbaleSoudDevice(bool enable)
{
    // liblinphone opens the sound card only while a call runs; the flag is kept for callers.
    return d->run([&] {
        d->soundDeviceEnabled = enable;
        return true;
    });
}

bool LinphoneSoftphone::isSoudDeviceEnabled()
{
    return d->run([&] { return d->soundDeviceEnabled; });
}

bool LinphoneSoftphone::isSpeakerOn()
{
    return d->run([&] { return d->speakerOn; });
}

bool LinphoneSoftphone::setSpeakerOn(bool on)
{
    return d->run([&]() -> bool {
        auto core = d->core();
        // Prefer a device that calls itself a loudspeaker or an earpiece, where the platform has one.
        const auto wanted = on ? linphone::AudioDevice::Type::Speaker : linphone::AudioDevice::Type::Earpiece;
        for (const auto &dev : core->getExtendedAudioDevices()) {
            if (dev->getType() == wanted && dev->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay)) {
                core->setOutputAudioDevice(dev);
                break;
            }
        }
        // Records what was asked for even where no device of the wanted type exists, as on a
        // desktop without an earpiece; the output device then stays as it was.
        d->speakerOn = on;
        return true;
    });
}

bool LinphoneSoftphone::isMicphoneMuted(int callId)
{
    return d->run([&]() -> bool {
        // A negative callId asks for the core-wide microphone. So does an id that is not found,
        // whereas setMicphoneMuted() refuses such an id.
        SoftphoneCore::CallEntry *e = callId >= 0 ? d->callById(callId) : nullptr;
        if (e)
            return e->call->getMicrophoneMuted();
        return !d->core()->micEnabled();
    });
}

bool LinphoneSoftphone::setMicphoneMuted(bool mute, int callId)
{
    return d->run([&]() -> bool {
        SoftphoneCore::CallEntry *e = callId >= 0 ? d->callById(callId) : nullptr;
        // Without this test a request for a call that has just ended would fall through and mute
        // the microphone for the whole core.
        if (callId >= 0 && !e)
            return false;
        if (e)
            e->call->setMicrophoneMuted(mute);
        else
            d->core()->enableMic(!mute);
        return true;
    });
}

bool LinphoneSoftphone::adjustPlayerRxLevel(float level)
{
    // Written as a negated comparison so that NaN is refused too, since every comparison with NaN
    // is false. isfinite() then stops infinity.
    if (!(level >= 0.0f) || !std::isfinite(level))
        return false;
    // The level is stored in the settings and not set on the core here; LibSettings passes the new
    // document to its subscribers, which the running stacks are. The value is a linear factor,
    // with 1.0 as the default.
    LibConfig().setValue("Config.Call.voiceLevel.rxLevel", double(level));
    return true;
}

bool LinphoneSoftphone::adjustMicTxLevel(float level)
{
    if (!(level >= 0.0f) || !std::isfinite(level))
        return false;
    // Takes the same way through the settings as the playback level, under its own key.
    LibConfig().setValue("Config.Call.voiceLevel.txLevel", double(level));
    return true;
}

float LinphoneSoftphone::getPlayerRxLevel()
{
    // liblinphone keeps gains in decibels while the interface uses linear factors: 0 dB gives 1.0,
    // 6 dB about 2.0 and -20 dB gives 0.1. The figure comes from the core, so it is the gain in
    // force rather than the stored setting.
    return d->run([&] { return float(std::pow(10.0, d->core()->getPlaybackGainDb() / 20.0)); });
}

float LinphoneSoftphone::getMicTxLevel()
{
    return d->run([&] { return float(std::pow(10.0, d->core()->getMicGainDb() / 20.0)); });
}

std::vector<SoundDevice> LinphoneSoftphone::getSounDevice()
{
    return d->run([&] {
        std::vector<SoundDevice> list;
        auto core = d->core();
        auto in = core->getInputAudioDevice();
        auto out = core->getOutputAudioDevice();
        // The id is the device's place in liblinphone's list, which audioDeviceAt() walks again
        // later. Plugging in or removing a device can shift the places, so callers should fetch
        // the list anew before choosing.
        int id = 0;
        for (const auto &dev : core->getExtendedAudioDevices()) {
            SoundDevice s;
            s.id = id++;
            s.name = QString::fromStdString(dev->getDeviceName());
            s.driver = QString::fromStdString(dev->getDriverName());
            s.inputCount = dev->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord) ? 1 : 0;
            s.outputCount = dev->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay) ? 1 : 0;
            // Devices are compared by their id text, because the list and the current device may
            // be represented by different objects.
            s.active = (in && in->getId() == dev->getId()) || (out && out->getId() == dev->getId());
            list.push_back(s);
        }
        return list;
    });
}

namespace {
// The device at a place of the list that getSounDevice() gives, when it can do what is asked of it.
std::shared_ptr<linphone::AudioDevice> audioDeviceAt(const std::shared_ptr<linphone::Core> &core, int id,
                                                     linphone::AudioDevice::Capabilities capability)
{
    const auto devices = core->getExtendedAudioDevices();
    // The range is checked first, as stepping past the end of a list is undefined behaviour. The
    // list is counted unfiltered, so that ids agree with getSounDevice(), and the capability is
    // tested afterwards.
    if (id < 0 || id >= int(devices.size()))
        return nullptr;
    auto dev = *std::next(devices.begin(), id);
    return dev->hasCapability(capability) ? dev : nullptr;
}
} // namespace

bool LinphoneSoftphone::setSoundInputDev(int id)
{
    return d->run([&]() -> bool {
        const auto dev = audioDeviceAt(d->core(), id, linphone::AudioDevice::Capabilities::CapabilityRecord);
        if (!dev)
            return false;
        // The default serves calls made later, while the second setting moves a call that is
        // already running.
        d->core()->setDefaultInputAudioDevice(dev);
        d->core()->setInputAudioDevice(dev);
        return true;
    });
}

bool LinphoneSoftphone::setSoundOutputDev(int id)
{
    return d->run([&]() -> bool {
        const auto dev = audioDeviceAt(d->core(), id, linphone::AudioDevice::Capabilities::CapabilityPlay);
        if (!dev)
            return false;
        // As with the microphone, one setting is for later calls and the other for the present
        // one.
        d->core()->setDefaultOutputAudioDevice(dev);
        d->core()->setOutputAudioDevice(dev);
        return true;
    });
}

std::vector<CameraDevice> LinphoneSoftphone::getCameraDevice()
{
    return d->run([&] {
        std::vector<CameraDevice> list;
        // A camera's id is its place in this list, the same counting that setDefaultCameraDevice()
        // uses.
        int id = 0;
        for (const std::string &name : d->core()->getVideoDevicesList())
            list.push_back({id++, QString::fromStdString(name)});
        return list;
    });
}

int LinphoneSoftphone::getDefaultCameraDevice()
{
    return d->run([&] { return d->currentCamera; });
}

bool LinphoneSoftphone::setDefaultCameraDevice(int id)
{
    return d->run([&]() -> bool {
        auto core = d->core();
        auto devices = core->getVideoDevicesList();
        // Only the upper bound is an error; negative ids are dealt with below. With no camera
        // present, id 0 already fails here.
        if (id >= int(devices.size()))
            return false;
        // -1: the system's own choice, the first camera liblinphone found.
        const std::string name
            = id < 0 ? (devices.empty() ? std::string() : devices.front()) : *std::next(devices.begin(), id);
        // With no camera present, a request for the system's choice has no name to set and still
        // succeeds.
        if (!name.empty() && core->setVideoDevice(name) != 0)
            return false;
        // Negative ids are all kept as -1, so getDefaultCameraDevice() gives one value for the
        // system's choice.
        d->currentCamera = id < 0 ? -1 : id;
        return true;
    });
}

bool LinphoneSoftphone::videoCodecInit(unsigned int resolution, unsigned int fps)
{
    // The resolution is an index into kVideoDefinitions, so this bound follows the table when
    // entries are added. The frame rate has to lie between 1 and 60.
    if (resolution >= sizeof(kVideoDefinitions) / sizeof(kVideoDefinitions[0]) || fps == 0 || fps > 60)
        return false;
    return d->run([&] {
        d->core()->setPreferredVideoDefinitionByName(kVideoDefinitions[resolution]);
        d->core()->setPreferredFramerate(float(fps));
        return true;
    });
}

bool LinphoneSoftphone::setVideoCaptureOrient(int angle, int)
{
    if (angle % 90 != 0)
        return false;
    return d->run([&] {
        // Brings the angle into 0 to 270, as % keeps the sign in C++: -90 becomes -90 + 360 = 270,
        // and 450 becomes 90 + 360 = 450, then 90.
        d->core()->setDeviceRotation(((angle % 360) + 360) % 360);
        return true;
    });
}

bool LinphoneSoftphone::changeVideoDeviceToCall(int callId, int cameraId)
{
    return d->run([&]() -> bool {
        // The tests below run in order and the camera is switched in the last of them, so a call
        // that is unknown or unanswered leaves the default camera alone.
        SoftphoneCore::CallEntry *e = d->callById(callId);
        // A refused change leaves the current camera as it was.
        if (!e || !e->answered || !setDefaultCameraDevice(cameraId))
            return false;
        // Re-sending the call's own parameters makes liblinphone reopen the camera.
        return e->call->update(d->core()->createCallParams(e->call)) == 0;
    });
}

bool LinphoneSoftphone::enableVideo(bool enable)
{
    return d->run([&] {
        auto core = d->core();
        auto policy = linphoneFactory()->createVideoActivationPolicy();
        // The policy governs how calls are started and accepted from now on. Video in a call
        // already running is changed by addIncominVideo() and removeIncominVideo().
        policy->setAutomaticallyInitiate(enable);
        policy->setAutomaticallyAccept(enable);
        core->setVideoActivationPolicy(policy);
        core->enableVideoDisplay(enable);
        return true;
    });
}

bool LinphoneSoftphone::showOutgoingWindow()
{
    // The first argument picks the side, true for the own camera's picture and false for the far
    // end's; setSink() takes the sides in the same way.
    d->setSinkShown(true, true);
    return d->run([&] {
        // Outside a call the camera picture comes from the preview stream.
        if (d->core()->getCallsNb() == 0)
            d->core()->enableVideoPreview(true);
        return true;
    });
}

bool LinphoneSoftphone::showIncominWindow()
{
    d->setSinkShown(false, true);
    return true;
}

bool LinphoneSoftphone::hideOutgoingWindow()
{
    d->setSinkShown(true, false);
    return d->run([&] {
        // Switched off whether or not a call is up, since the preview may have been started before
        // the call began.
        d->core()->enableVideoPreview(false);
        return true;
    });
}

bool LinphoneSoftphone::hideIncominWindow()
{
    d->setSinkShown(false, false);
    return true;
}

// Renegotiates the current call only when its video is to change, and only between other changes.
// The program asks to drop video whenever a call turns out to carry voice only (after every answer
// and after the far end dropped its video): a re-INVITE for nothing there got in the way of a
// transfer just after the answer, and crossed the far end's hang-up, which liblinphone at the far
// end does not survive (it fills in the offer's answer from streams it has already released).
static bool setCallVideo(SoftphoneCore *d, bool on)
{
    SoftphoneCore::CallEntry *e = d->callById(-1);
    if (!e || !e->answered)
        return false;
    // Captures by value because a copy of this lambda lives on in the deferred change, long after
    // this function has returned.
    const auto carries = [on](const std::shared_ptr<linphone::Call> &call) {
        auto current = call->getCurrentParams();
        return current && current->videoEnabled() == on;
    };
    if (carries(e->call))
        return true;
    // The deferred change holds the call and the core themselves and not the entry, which may be
    // gone by the time it runs.
    auto call = e->call;
    auto core = d->core();
    d->deferCallChange(e->id, [call, core, on, carries] {
        // The far end may have made the same change meanwhile.
        if (carries(call))
            return true;
        // Starts from the call's present parameters, so that only video differs in the new offer.
        auto params = core->createCallParams(call);
        params->enableVideo(on);
        // Refused while a request of the dialog is pending: tried again.
        return call->update(params) == 0;
    });
    return true;
}

bool LinphoneSoftphone::addIncominVideo()
{
    return d->run([&] { return setCallVideo(d.get(), true); });
}

bool LinphoneSoftphone::removeIncominVideo()
{
    return d->run([&] { return setCallVideo(d.get(), false); });
}

bool LinphoneSoftphone::setPrewviewDisplays(VideoDisplay &display)
{
    d->setSink(true, display.render);
    return true;
}

bool LinphoneSoftphone::setIncomingDisplays(VideoDisplay &display)
{
    d->setSink(false, display.render);
    return true;
}

namespace {

// A codec's priority: 0 when disabled, the caller's number once set, otherwise one from its
// place in liblinphone's order (the first highest) so that an untouched list reads as offered.
int codecRank(SoftphoneCore *d, const std::shared_ptr<linphone::PayloadType> &pt, int place)
{
    // Counted from the end of the list: three untouched codecs show 131, 130 and 129. They
    // therefore rank above one that the caller set to 128 or less. 0 is reserved for a codec that
    // is off.
    if (!pt->enabled())
        return 0;
    auto it = d->codecPriority.find(codecId(pt).toLower());
    return it != d->codecPriority.end() ? it->second : 128 + place;
}

} // namespace

std::vector<CodecInfo> LinphoneSoftphone::getCodecs()
{
    return d->run([&] {
        std::vector<CodecInfo> list;
        auto add = [&](const std::list<std::shared_ptr<linphone::PayloadType>> &types) {
            int place = int(types.size());
            for (const auto &pt : types)
                list.push_back(
                    {codecId(pt), codecRank(d.get(), pt, place--), QString::fromStdString(pt->getDescription())});
        };
        add(d->core()->getAudioPayloadTypes());
        add(d->core()->getVideoPayloadTypes());
        return list;
    });
}

bool LinphoneSoftphone::setCodecPriority(const std::string &id, int priority)
{
    // 0 turns the codec off and 1 to 255 turn it on, the highest being offered first.
    if (priority < 0 || priority > 255)
        return false;
    const QString wanted = QString::fromStdString(id).toLower();
    return d->run([&]() -> bool {
        auto core = d->core();
        // Audio codecs are searched before video ones, and the first list holding the id is the
        // only one changed. An id found in neither gives false.
        for (int video = 0; video < 2; ++video) {
            auto types = video ? core->getVideoPayloadTypes() : core->getAudioPayloadTypes();
            auto it = std::find_if(types.begin(), types.end(),
                                   [&](const auto &pt) { return codecId(pt).toLower() == wanted; });
            if (it == types.end())
                continue;
            // Every codec keeps the number it shows now, so later reads give back what was set.
            std::vector<std::pair<int, std::shared_ptr<linphone::PayloadType>>> ranked;
            int place = int(types.size());
            for (const auto &t : types) {
                // With A, B and C untouched at 131, 130 and 129, setting C to 200 stores all three
                // numbers and gives the order C, A, B. The rank has to be worked out before the
                // place moves on.
                const int rank = t == *it ? priority : codecRank(d.get(), t, place);
                --place;
                // Codecs that are off are not stored: their 0 comes from being off, not from a
                // number someone chose.
                if (t->enabled() || t == *it)
                    d->codecPriority[codecId(t).toLower()] = rank;
                ranked.emplace_back(rank, t);
            }
            (*it)->enable(priority > 0);
            // The sort is stable so that codecs with equal numbers keep their order; those that
            // are off carry 0 and sink to the end.
            std::stable_sort(ranked.begin(), ranked.end(),
                             [](const auto &a, const auto &b) { return a.first > b.first; });
            std::list<std::shared_ptr<linphone::PayloadType>> ordered;
            for (const auto &r : ranked)
                ordered.push_back(r.second);
            if (video)
                core->setVideoPayloadTypes(ordered);
            else
                core->setAudioPayloadTypes(ordered);
            return true;
        }
        return false;
    });
}

bool LinphoneSoftphone::subscribeSipPrensece(const QString &address, long)
{
    return d->run([&]() -> bool {
        auto core = d->core();
        auto addr = core->interpretUrl(address.trimmed().toStdString());
        if (!addr)
            return false;
        auto list = core->getDefaultFriendList();
        if (!list)
            return false;
        // An address already in the list is switched on again, so repeated requests do not add the
        // same friend twice.
        if (auto existing = list->findFriendByAddress(addr)) {
            existing->enableSubscribes(true);
            list->updateSubscriptions();
            return true;
        }
        auto buddy = core->createFriendWithAddress(addr->asStringUriOnly());
        if (!buddy)
            return false;
        buddy->enableSubscribes(true);
        // The far end's own request to watch our presence is accepted without asking the user.
        // Both settings are made before the friend joins the list.
        buddy->setIncSubscribePolicy(linphone::SubscribePolicy::SPAccept);
        if (list->addFriend(buddy) != linphone::FriendList::Status::OK)
            return false;
        // Adding a friend is not enough by itself; this call makes liblinphone bring the list's
        // subscriptions up to date.
        list->updateSubscriptions();
        return true;
    });
}

bool LinphoneSoftphone::setPresenceState(int buddyState)
{
    // The number is cast straight to ConsolidatedPresence below, so the BUDDY values must stay in
    // step with that enum; numbers outside them are kept away from the cast.
    if (buddyState < SipEventReciever::BUDDY_ONLINE || buddyState > SipEventReciever::BUDDY_OFFLINE)
        return false;
    return d->run([&] {
        d->core()->setConsolidatedPresence(linphone::ConsolidatedPresence(buddyState));
        return true;
    });
}

// liblinphone sends multicast audio only as part of a call negotiated in SDP; it has no stream
// that a caller can start toward a group on its own.
bool LinphoneSoftphone::startMcastSender(const QString &, int, const QString &, const QString &)
{
    return false;
}

bool LinphoneSoftphone::startMcastReciever(const QString &, int, const QString &, const QString &)
{
    return false;
}

bool LinphoneSoftphone::stopMcaster(const QString &, int, bool)
{
    // Neither start method above starts a stream, so there is nothing to stop.
    return false;
}

extern "C" SoftphoneEngine *voicewire_create_engine(SipEventReciever *receiver, SIP_Transport transport,
                                                    bool videoCapable, bool ipv6)
{
    // The C linkage keeps the function's name unmangled, so it can be looked up by name at run
    // time. The caller owns the returned engine and has to delete it.
    return new LinphoneSoftphone(receiver, transport, videoCapable, ipv6);
}
