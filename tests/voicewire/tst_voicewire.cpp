#include "KamailioRegistrar.h"
#include "SipEventLog.h"
#include "SipTestPhone.h"
#include "SippScenario.h"
#include "TestEnvironment.h"
#include <voicewire/LibConfig.h>
#include <voicewire/Softphone_lib.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <link.h>

namespace {

// Generous: on a loaded machine a call set-up under the sanitizers can take many seconds (over 30 s
// seen with two suites and eight busy loops on eight cores).
constexpr int kSipTimeoutMs = 60000;

// Whether a library whose file name starts with `name` is mapped into this process.
bool libraryLoaded(const char *name)
{
    struct Search
    {
        QByteArray name;
        bool found = false;
    } search {QByteArray(name), false};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            if (info->dlpi_name
                && QFileInfo(QFile::decodeName(info->dlpi_name)).fileName().startsWith(QString::fromLatin1(s->name)))
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

// Counts the frames a sink is given; the SIP layer calls it on its media threads.
class CountingSink : public VirtualVideoRender
{
public:
    void present(const QVideoFrame &frame) override
    {
        if (!frame.isValid() || frame.width() <= 0)
            return;
        if (frame.width() != width)
            ++framesOfUntoldSize;
        ++frames;
    }
    void start(unsigned int w, unsigned int, QVideoFrame::PixelFormat format) override
    {
        int none = 0;
        firstWidth.compare_exchange_strong(none, int(w));
        width = int(w);
        yuv = format == QVideoFrame::Format_YUV420P;
    }
    void put_frame(unsigned char *, unsigned int, int, int, int, int) override { }
    bool isActive() override { return true; }
    bool formatLater() override { return false; }

    std::atomic<int> frames {0};
    // A stream may adapt its size to a busy machine or link; the sink is told each size first.
    std::atomic<int> firstWidth {0};
    std::atomic<int> width {0};
    std::atomic<int> framesOfUntoldSize {0};
    std::atomic<bool> yuv {false};
};

// A sink that takes its time over each frame, as a real renderer may.
class SlowSink : public CountingSink
{
public:
    void present(const QVideoFrame &frame) override
    {
        inPresent = true;
        QThread::msleep(100);
        CountingSink::present(frame);
        inPresent = false;
    }

    std::atomic<bool> inPresent {false};
};

struct Phone : SipTestPhone
{
    bool registerAt(const KamailioRegistrar &registrar, const QString &password)
    {
        return SipTestPhone::registerAt(registrar, password, QStringLiteral("X-A:7989;X-T:xxxxxxxxxxxx"));
    }
};

const CodecInfo *findCodec(const std::vector<CodecInfo> &list, const QString &id)
{
    for (const CodecInfo &c : list)
        if (c.id == id)
            return &c;
    return nullptr;
}

// sipp scenarios: offers and answers a liblinphone peer never makes. [$domain] is the registrar's
// domain, [$callee] the layer's user.
QString sdpOffer(const QString &family, const QString &payloads)
{
    QString sdp
        = QStringLiteral("v=0\n"
                         "o=- 1 1 IN IP4 [media_ip]\n"
                         "s=-\n"
                         "c=IN %1 %2\n"
                         "t=0 0\n"
                         "m=audio [media_port] RTP/AVP %3\n"
                         "a=rtpmap:0 PCMU/8000\n"
                         "a=rtpmap:8 PCMA/8000\n")
              .arg(family, family == QLatin1String("IP6") ? QStringLiteral("::1") : QStringLiteral("[media_ip]"),
                   payloads);
    if (payloads.contains(QLatin1String("101")))
        sdp += QStringLiteral("a=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15\n");
    return sdp;
}

QString invite(const QString &sdp)
{
    return QStringLiteral("<send retrans=\"500\"><![CDATA[\n"
                          "INVITE sip:[$callee]@[$domain] SIP/2.0\n"
                          "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
                          "From: <sip:[service]@[$domain]>;tag=[call_number]\n"
                          "To: <sip:[$callee]@[$domain]>\n"
                          "Call-ID: [call_id]\n"
                          "CSeq: 1 INVITE\n"
                          "Contact: <sip:[service]@[local_ip]:[local_port]>\n"
                          "Max-Forwards: 70\n"
                          "Content-Type: application/sdp\n"
                          "Content-Length: [len]\n"
                          "\n")
        + sdp + QStringLiteral("]]></send>\n");
}

// The ACK of a final answer other than 2xx, in the INVITE's transaction.
const char *const kAckFailure = R"(<send><![CDATA[
ACK sip:[$callee]@[$domain] SIP/2.0
[last_Via:]
From: <sip:[service]@[$domain]>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
)";

QString scenario(const QString &steps)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"voicewire\">\n<Global "
                          "variables=\"domain,callee\"/>\n")
        + steps + QStringLiteral("</scenario>\n");
}

// An offer the layer must refuse before anything rings.
QString refusedOffer(const QString &sdp)
{
    return scenario(invite(sdp)
                    + QStringLiteral("<recv response=\"100\" optional=\"true\"/>\n"
                                     "<recv response=\"180\" optional=\"true\"/>\n"
                                     "<recv response=\"488\"/>\n")
                    + QLatin1String(kAckFailure));
}

// The caller gives up while the layer rings.
QString cancelWhileRinging()
{
    return scenario(invite(sdpOffer(QStringLiteral("IP4"), QStringLiteral("0 8 101")))
                    + QStringLiteral(R"(<recv response="100" optional="true"/>
<recv response="180"/>
<send><![CDATA[
CANCEL sip:[$callee]@[$domain] SIP/2.0
[last_Via:]
From: <sip:[service]@[$domain]>;tag=[call_number]
To: <sip:[$callee]@[$domain]>
Call-ID: [call_id]
CSeq: 1 CANCEL
Max-Forwards: 70
Content-Length: 0

]]></send>
<recv response="200" optional="true"/>
<recv response="487"/>
)") + QLatin1String(kAckFailure));
}

// The agent's bodiless answer to the request it just received in the dialog.
QString answerToTheLast(const QString &status)
{
    return QStringLiteral(R"(<send><![CDATA[
SIP/2.0 %1
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
)").arg(status);
}

// The agent's answer to the BYE it just received.
const QString kOkToBye = answerToTheLast(QStringLiteral("200 OK"));

// A call from the agent to the layer, up to the agent's ACK of the layer's answer; onAnswer holds
// the actions run on that answer, ackPauseMs delays the ACK (a slow caller or link).
QString callAnsweredByTheLayer(const QString &payloads, const QString &family, const QString &onAnswer = QString(),
                               int ackPauseMs = 0)
{
    const QString answer = onAnswer.isEmpty()
        ? QStringLiteral("<recv response=\"200\" rrs=\"true\"/>\n")
        : QStringLiteral("<recv response=\"200\" rrs=\"true\">\n%1</recv>\n").arg(onAnswer);
    const QString pause = ackPauseMs > 0 ? QStringLiteral("<pause milliseconds=\"%1\"/>\n").arg(ackPauseMs) : QString();
    return invite(sdpOffer(family, payloads))
        + QStringLiteral("<recv response=\"100\" optional=\"true\"/>\n<recv response=\"180\" optional=\"true\"/>\n")
        + answer + pause + QStringLiteral(R"(<send><![CDATA[
ACK [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:[service]@[$domain]>;tag=[call_number]
[last_To:]
[routes]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
)");
}

// A call to the layer that it answers; the answer must carry telephone-event when the offer did.
// The layer hangs up.
QString answeredCall(const QString &payloads, const QString &family = QStringLiteral("IP4"))
{
    const bool events = payloads.contains(QLatin1String("101"));
    return scenario(
        callAnsweredByTheLayer(payloads, family,
                               events ? QStringLiteral("<action><ereg regexp=\"telephone-event/8000\" search_in=\"body\" "
                                                       "check_it=\"true\" assign_to=\"te\"/></action>\n")
                                      : QString())
        + QStringLiteral("<recv request=\"BYE\"/>\n")
        + (events ? QStringLiteral("<Reference variables=\"te\"/>\n") : QString()) + kOkToBye);
}

// The answer to an in-dialog request just received, with an answer to its offer when a direction
// is given (each new answer a new version of the session).
QString okToRequest(const QString &sdpDirection = QString(), int version = 0)
{
    QString ok = QStringLiteral("<send><![CDATA[\n"
                                "SIP/2.0 200 OK\n"
                                "[last_Via:]\n"
                                "[last_From:]\n"
                                "[last_To:]\n"
                                "[last_Call-ID:]\n"
                                "[last_CSeq:]\n"
                                "Contact: <sip:[service]@[local_ip]:[local_port]>\n");
    if (sdpDirection.isEmpty())
        return ok + QStringLiteral("Content-Length: 0\n\n]]></send>\n");
    // Sent once: on loopback nothing is lost, and a copy sent while the ACK is still on its way
    // (a busy machine) would bring a second ACK the scenario does not expect.
    return ok
        + QStringLiteral("Content-Type: application/sdp\n"
                         "Content-Length: [len]\n"
                         "\n"
                         "v=0\n"
                         "o=- 1 %2 IN IP4 [media_ip]\n"
                         "s=-\n"
                         "c=IN IP4 [media_ip]\n"
                         "t=0 0\n"
                         "m=audio [media_port] RTP/AVP 0 101\n"
                         "a=rtpmap:0 PCMU/8000\n"
                         "a=rtpmap:101 telephone-event/8000\n"
                         "a=fmtp:101 0-15\n"
                         "a=%1\n"
                         "]]></send>\n")
              .arg(sdpDirection, QString::number(version));
}

// The layer's hold (or its release) received, checked for its direction and answered; the scenario
// references "held" and "resumed".
QString holdOrReleaseAnswered(bool hold)
{
    return QStringLiteral(R"xml(<recv request="INVITE">
<action><ereg regexp="a=(sendonly|inactive)" search_in="body" %1="true" assign_to="%2"/></action>
</recv>
)xml")
               .arg(hold ? QStringLiteral("check_it") : QStringLiteral("check_it_inverse"),
                    hold ? QStringLiteral("held") : QStringLiteral("resumed"))
        + okToRequest(hold ? QStringLiteral("inactive") : QStringLiteral("sendrecv"), hold ? 2 : 3)
        + QStringLiteral("<recv request=\"ACK\"/>\n");
}

// A call to the layer, answered, whose agent answers the layer's SIP INFO only after a while (a
// slow far end or link), before the layer's hold or before its release. The change must come after
// that answer: arriving earlier it fails the scenario as an unexpected message.
QString lateInfoAnswerAroundHold(bool infoWhileHeld, int ackPauseMs)
{
    const QString info = QStringLiteral("<recv request=\"INFO\"/>\n<pause milliseconds=\"4000\"/>\n") + okToRequest();
    const QString hold = holdOrReleaseAnswered(true);
    const QString release = holdOrReleaseAnswered(false);
    return scenario(callAnsweredByTheLayer(QStringLiteral("0 8 101"), QStringLiteral("IP4"), QString(), ackPauseMs)
                    + (infoWhileHeld ? hold + info : info + hold)
                    + release + QStringLiteral("<recv request=\"BYE\"/>\n<Reference variables=\"held,resumed\"/>\n")
                    + kOkToBye);
}

// An in-dialog INVITE received, its headers kept as <name>via1, <name>via2 (the layer's behind the
// registrar's), <name>from, <name>to and <name>cseq, to answer it later, when the last message is
// another.
QString keptInvite(const QString &name)
{
    return QStringLiteral(R"xml(<recv request="INVITE">
<action>
<ereg regexp=".*" search_in="hdr" header="Via:" occurrence="1" assign_to="%1via1"/>
<ereg regexp=".*" search_in="hdr" header="Via:" occurrence="2" assign_to="%1via2"/>
<ereg regexp=".*" search_in="hdr" header="From:" assign_to="%1from"/>
<ereg regexp=".*" search_in="hdr" header="To:" assign_to="%1to"/>
<ereg regexp=".*" search_in="hdr" header="CSeq:" assign_to="%1cseq"/>
</action>
</recv>
)xml")
        .arg(name);
}

// The answer to a kept INVITE, with the given direction and session version.
QString okToKept(const QString &name, const QString &direction, int version)
{
    return QStringLiteral(R"xml(<send><![CDATA[
SIP/2.0 200 OK
Via:[$%1via1]
Via:[$%1via2]
From:[$%1from]
To:[$%1to]
Call-ID: [call_id]
CSeq:[$%1cseq]
Contact: <sip:[service]@[local_ip]:[local_port]>
Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 1 %3 IN IP4 [media_ip]
s=-
c=IN IP4 [media_ip]
t=0 0
m=audio [media_port] RTP/AVP 0 101
a=rtpmap:0 PCMU/8000
a=rtpmap:101 telephone-event/8000
a=fmtp:101 0-15
a=%2
]]></send>
)xml")
        .arg(name, direction, QString::number(version));
}

// A call to the layer, answered; the agent answers the layer's SIP INFO and hold at once. While the
// release waits for its answer, the agent's answer to the hold comes once more (as when the layer's
// ACK is late on a busy link). One re-INVITE at a time (RFC 3261 14.1): a second INVITE from the
// layer before the release is answered fails the scenario.
QString holdAnswerRepeatedDuringTheRelease()
{
    const QString trying = answerToTheLast(QStringLiteral("100 Trying"));
    // The agent's own INFO: the first tells that the layer has the agent's ACK, the second (after
    // the agent's answer to the layer's INFO) that the layer has that answer, so its hold goes out
    // at once. Before the ACK has reached the layer (the registrar may pass it later) the INFO is
    // refused with 491 and sent again.
    const auto agentInfo = [](int firstCSeq) {
        QString steps;
        const int tries = 4;
        for (int i = 0; i < tries; ++i) {
            steps += QStringLiteral(R"(<send retrans="500"><![CDATA[
INFO [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:[service]@[$domain]>;tag=[call_number]
To:[$hto]
[routes]
Call-ID: [call_id]
CSeq: %1 INFO
Max-Forwards: 70
Content-Type: application/x-demo
Content-Length: [len]

agent
]]></send>
)")
                         .arg(firstCSeq + i);
            if (i + 1 < tries)
                steps += QStringLiteral("<recv response=\"491\" optional=\"true\" next=\"info%1again%2\"/>\n"
                                        "<recv response=\"200\" next=\"info%1done\"/>\n"
                                        "<label id=\"info%1again%2\"/>\n<pause milliseconds=\"1000\"/>\n")
                             .arg(firstCSeq)
                             .arg(i);
            else
                steps += QStringLiteral("<recv response=\"200\"/>\n");
        }
        return steps + QStringLiteral("<label id=\"info%1done\"/>\n").arg(firstCSeq);
    };
    return scenario(callAnsweredByTheLayer(QStringLiteral("0 8 101"), QStringLiteral("IP4"),
                                           QStringLiteral("<action><ereg regexp=\".*\" search_in=\"hdr\" "
                                                          "header=\"To:\" assign_to=\"hto\"/></action>\n"))
                    + agentInfo(2) + QStringLiteral("<recv request=\"INFO\"/>\n") + okToRequest() + agentInfo(10)
                    + keptInvite(QStringLiteral("h"))
                    + okToKept(QStringLiteral("h"), QStringLiteral("inactive"), 2)
                    + QStringLiteral("<recv request=\"ACK\"/>\n") + keptInvite(QStringLiteral("r")) + trying
                    + okToKept(QStringLiteral("h"), QStringLiteral("inactive"), 2)
                    + QStringLiteral("<recv request=\"ACK\"/>\n<pause milliseconds=\"3000\"/>\n")
                    + okToKept(QStringLiteral("r"), QStringLiteral("sendrecv"), 3)
                    + QStringLiteral("<recv request=\"ACK\"/>\n<recv request=\"BYE\"/>\n") + kOkToBye);
}

// A call to the layer, answered; the agent's own re-INVITE crosses the layer's hold or its release
// (glare), so it answers the layer's with 491 Request Pending. The layer must send that change again
// after a pause (RFC 3261 14.1): the scenario waits for it, and fails if it never comes or comes
// with the wrong direction.
QString changeMeetsGlare(bool onRelease)
{
    const QString glare = QStringLiteral("<recv request=\"INVITE\"/>\n")
        + answerToTheLast(QStringLiteral("491 Request Pending")) + QStringLiteral("<recv request=\"ACK\"/>\n");
    const QString hold = holdOrReleaseAnswered(true);
    const QString release = holdOrReleaseAnswered(false);
    return scenario(callAnsweredByTheLayer(QStringLiteral("0 8 101"), QStringLiteral("IP4"))
                    + (onRelease ? hold + glare : glare + hold) + release
                    + QStringLiteral("<recv request=\"BYE\"/>\n<Reference variables=\"held,resumed\"/>\n") + kOkToBye);
}

// A call to the layer, answered, whose agent answers the layer's hold only after a while: the
// layer's hang-up, asked meanwhile, must still acknowledge that answer before it ends the call (an
// unacknowledged answer is sent again and again, and the far end ends the dialog as failed).
QString lateAnswerToHoldThenBye()
{
    return scenario(callAnsweredByTheLayer(QStringLiteral("0 8 101"), QStringLiteral("IP4"))
                    + QStringLiteral(R"(<recv request="INVITE"/>
<pause milliseconds="3000"/>
)")
                    + okToRequest(QStringLiteral("inactive"), 2)
                    // The ACK and the BYE pass the registrar, whose workers may swap them on a busy
                    // machine; a BYE before the answer above fails the scenario.
                    + QStringLiteral("<recv request=\"ACK\" optional=\"true\"/>\n<recv request=\"BYE\"/>\n")
                    + kOkToBye);
}

// Takes one call from the layer, whose offer must carry telephone-event, and answers it with
// PCMU and telephone-event. The layer hangs up.
const char *const kAnswerLayerCall = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="voicewire callee">
<Global variables="domain"/>
<Reference variables="domain"/>
<recv request="INVITE">
<action><ereg regexp="telephone-event/8000" search_in="body" check_it="true" assign_to="te"/></action>
</recv>
<send><![CDATA[
SIP/2.0 180 Ringing
[last_Via:]
[last_From:]
[last_To:];tag=[call_number]
[last_Call-ID:]
[last_CSeq:]
[last_Record-Route:]
Contact: <sip:[service]@[local_ip]:[local_port]>
Content-Length: 0

]]></send>
<send retrans="500"><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[call_number]
[last_Call-ID:]
[last_CSeq:]
[last_Record-Route:]
Contact: <sip:[service]@[local_ip]:[local_port]>
Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 1 1 IN IP4 [media_ip]
s=-
c=IN IP4 [media_ip]
t=0 0
m=audio [media_port] RTP/AVP 0 101
a=rtpmap:0 PCMU/8000
a=rtpmap:101 telephone-event/8000
a=fmtp:101 0-15
]]></send>
<recv request="ACK"/>
<!-- our 200 may have been sent again before the first ACK came: each copy is acknowledged -->
<recv request="ACK" optional="true"/>
<recv request="ACK" optional="true"/>
<recv request="BYE"/>
<Reference variables="te"/>
)";

QJsonObject statistics(Softphone_lib &lib)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(lib.callStaticInfo(0))).object();
}

} // namespace

class TestVoicewire : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void wrongPasswordIsRefused();
    void signOutIsReportedAnswered();
    void unknownCalleeGives404();
    void callWithDtmfInfoHoldAndRelease();
    void playAndRecordIntoCall();
    void blindTransferReachesThirdParty();
    void redirectSendsCallerOnward();
    void settingsDocumentAppliesToRunningStack();
    void presenceOfSubscribedPeer();
    void videoFramesReachSinks();
    void codecPriorityDecidesTheCallCodec();
    void soundDevicesAndLocalStates();
    void conferenceJoinsTwoCalls();
    void sipInfoDigitsLeaveLaterCallsTheirTelephoneEvents();
    void holdAndReleaseWaitForALateInfoAnswer_data();
    void holdAndReleaseWaitForALateInfoAnswer();
    void hangUpDuringHoldAcknowledgesTheLateAnswer();
    void releaseGoesOnceWhenTheHoldIsAnsweredAgain();
    void changeRefusedForGlareIsSentAgain_data();
    void changeRefusedForGlareIsSentAgain();
    void unusableOfferIsRefused_data();
    void unusableOfferIsRefused();
    void unreachableMediaAddressEndsTheCall();
    void callerCancelWhileRingingGives487();
    void lostNetworkIsReportedAndRecovered();
    void replacedSinkGetsNoMoreFrames();
    void stacksStartAndStopSideBySide();
    void settingsAppliedWhileCallsStartAndEnd();

private:
    void answerFromA(Phone &caller, Phone &callee, int *callerId, int *calleeId);
    void releaseFrom(Phone &phone, int callId, Phone *peer = nullptr);
    bool startSipp(SippScenario &sipp, const Phone &callee);
    void callFromAToB();
    int answeredAgentCall(SippScenario &agent);
    void answerAgentCall(SippScenario &agent, int *callId);
    void runsAgainThenEnds(SippScenario &agent, int callId, int runningTimeoutMs);

    KamailioRegistrar m_registrar {QStringLiteral("pw-4711")};
    Phone m_a, m_b, m_c;
};

void TestVoicewire::initTestCase()
{
    LibConfig config;
    config.setValue("Network.bindAddress", "127.0.0.1");
    config.setValue("Media.useFiles", true);
    // The agents (SIPp) send no media: their calls must outlive a test's waits on a busy machine,
    // where the default half minute without RTP would end them before the test's next step.
    config.setValue("Media.noRtpTimeout", 600);
    QVERIFY(m_registrar.start());

    // Linking the layer costs a process nothing of the stack until its first phone is made: a
    // program starts without loading liblinphone and the media libraries behind it.
    QVERIFY(!libraryLoaded("liblinphone"));
    QVERIFY(!libraryLoaded("libmediastreamer"));

    m_a.user = QStringLiteral("1001");
    m_b.user = QStringLiteral("1002");
    m_c.user = QStringLiteral("1003");
    for (Phone *p : {&m_a, &m_b, &m_c}) {
        p->create();
        QVERIFY(p->registerAt(m_registrar, m_registrar.password()));
    }
    for (Phone *p : {&m_a, &m_b, &m_c})
        QTRY_VERIFY_WITH_TIMEOUT(p->log.find(QStringLiteral("connected")), kSipTimeoutMs);
    QVERIFY(libraryLoaded("liblinphone"));

    QString uid;
    QVERIFY(m_a.lib->getSipAccountById(m_a.accId, uid));
    QCOMPARE(uid, QStringLiteral("1001@voicewire.test"));
    long found = -1;
    QVERIFY(m_a.lib->getSipAccountByUid(uid, found));
    QCOMPARE(found, m_a.accId);
    QCOMPARE(m_a.lib->getAccountRegSipCode(m_a.accId), 200);
    QVERIFY(!m_a.lib->getSipAccountById(42, uid));
}

void TestVoicewire::cleanupTestCase()
{
    for (Phone *p : {&m_a, &m_b, &m_c})
        p->lib.reset();
    m_registrar.stop();
}

void TestVoicewire::init()
{
    for (Phone *p : {&m_a, &m_b, &m_c}) {
        if (p->lib)
            QTRY_VERIFY_WITH_TIMEOUT(p->lib->getAviableCalls().empty(), kSipTimeoutMs);
        p->log.clear();
    }
}

void TestVoicewire::cleanup()
{
    // A failed test must not leave a call behind for the next one, nor its sinks, which are gone.
    VideoDisplay none;
    for (Phone *p : {&m_a, &m_b, &m_c}) {
        for (const AviableCallInfo &call : p->lib->getAviableCalls())
            p->lib->releaseCall(0, call.callId);
        p->lib->setIncomingDisplays(none);
        p->lib->setPrewviewDisplays(none);
    }
}

void TestVoicewire::wrongPasswordIsRefused()
{
    Phone d;
    d.user = QStringLiteral("1009");
    d.create();
    QVERIFY(d.registerAt(m_registrar, QStringLiteral("not-the-password")));
    QTRY_VERIFY_WITH_TIMEOUT(d.log.find(QStringLiteral("disconnected")), kSipTimeoutMs);
    QVERIFY(!d.log.find(QStringLiteral("connected")));
    QCOMPARE(d.lib->getAccountRegSipCode(d.accId), 401);

    // Forgetting the account tells the receiver once more and drops it.
    d.log.clear();
    QVERIFY(d.lib->unRegister(d.accId, true, AcccConfig::REG_UNREGISTER));
    QTRY_VERIFY_WITH_TIMEOUT(d.log.find(QStringLiteral("disconnected")), kSipTimeoutMs);
    QString uid;
    QTRY_VERIFY(!d.lib->getSipAccountById(d.accId, uid));
}

// A sign-out's report reaches the program after the next sign-in may have begun: it must read as
// the answered unregistration it is, never as a failed registration of that sign-in.
void TestVoicewire::signOutIsReportedAnswered()
{
    Phone d;
    d.user = QStringLiteral("1010");
    // Read inside the event, as the program reads it; set before the layer's thread exists.
    std::atomic<int> reported {-1};
    d.log.onEvent = [&d, &reported](const SipEventLog::Event &e) {
        if (e.kind == QLatin1String("disconnected") && reported == -1)
            reported = d.lib->getAccountRegSipCode(e.accId);
    };
    d.create();
    QVERIFY(d.registerAt(m_registrar, m_registrar.password()));
    QTRY_VERIFY_WITH_TIMEOUT(d.log.find(QStringLiteral("connected")), kSipTimeoutMs);
    QCOMPARE(reported.load(), -1);

    QVERIFY(d.lib->unRegister(d.accId, true, AcccConfig::REG_UNREGISTER));
    QTRY_VERIFY_WITH_TIMEOUT(reported != -1, kSipTimeoutMs);
    QCOMPARE(reported.load(), 200);
}

void TestVoicewire::unknownCalleeGives404()
{
    const int id = m_a.lib->makeVoiceCall2(QStringLiteral("1077"), QString(), 0);
    QVERIFY(id >= 0);
    SipEventLog::Event e;
    QTRY_VERIFY_WITH_TIMEOUT(m_a.log.find(QStringLiteral("released"), &e), kSipTimeoutMs);
    QCOMPARE(e.callId, id);
    QCOMPARE(e.code, 404);
    QVERIFY(m_a.lib->getAviableCalls().empty());
}

void TestVoicewire::answerFromA(Phone &caller, Phone &callee, int *callerId, int *calleeId)
{
    QVERIFY(caller.lib->getAviableCalls().empty());
    *callerId = caller.lib->makeVoiceCall2(callee.user, QStringLiteral("X-Conference-CALL:room-7;X-A:7989"), 0);
    QVERIFY(*callerId >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(callee.incomingCall() >= 0, kSipTimeoutMs);
    *calleeId = callee.incomingCall();

    SipEventLog::Event incoming;
    QVERIFY(callee.log.find(QStringLiteral("incoming"), &incoming));
    QVERIFY2(incoming.text.startsWith(QStringLiteral("sip:%1@").arg(caller.user))
                 || incoming.text.contains(QStringLiteral("<sip:%1@").arg(caller.user)),
             qPrintable(incoming.text));
    QVERIFY2(incoming.text.endsWith(QStringLiteral("/conference")), qPrintable(incoming.text));
    QCOMPARE(callee.lib->getInvitedCallSipHead("X-Conference-CALL", *calleeId, 0), std::string("room-7"));

    const AviableCallInfoList ringing = callee.lib->getAviableCalls();
    QCOMPARE(int(ringing.size()), 1);
    QCOMPARE(ringing[0].callId, *calleeId);
    QCOMPARE(ringing[0].incoming, 1);
    QCOMPARE(ringing[0].state, 2);

    QVERIFY(callee.lib->answerCall(0, *calleeId));
    QTRY_VERIFY_WITH_TIMEOUT(caller.log.find(QStringLiteral("running")), kSipTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(callee.log.find(QStringLiteral("running")), kSipTimeoutMs);
    QVERIFY(caller.log.find(QStringLiteral("answered")));
    // Only this call's announcement counts: a late one of an earlier call may be in the log as well.
    SipEventLog::Event media;
    const int id = *callerId;
    QVERIFY(
        caller.log.find(QStringLiteral("media"), &media, [id](const SipEventLog::Event &e) { return e.callId == id; }));
    QCOMPARE(media.code, int(MediaInfo::MEDIA_AUDIO));
}

void TestVoicewire::callWithDtmfInfoHoldAndRelease()
{
    int aId = -1, bId = -1;
    answerFromA(m_a, m_b, &aId, &bId);
    if (QTest::currentTestFailed())
        return;
    const AviableCallInfoList live = m_a.lib->getAviableCalls();
    QCOMPARE(int(live.size()), 1);
    QCOMPARE(live[0].state, 5);
    QCOMPARE(live[0].incoming, 0);
    QVERIFY(QString::fromStdString(live[0].peerAddr).contains(QStringLiteral("1002@")));

    // Digits in the media stream one way, over SIP INFO the other; both arrive as the same event.
    QVERIFY(m_a.lib->sendDtmf(QStringLiteral("12#"), DTMF_RFC2833, aId));
    QVERIFY(!m_a.lib->sendDtmf(QStringLiteral("1;2"), DTMF_RFC2833, aId));
    QTRY_COMPARE_WITH_TIMEOUT(m_b.log.count(QStringLiteral("dtmf")), 3, kSipTimeoutMs);
    QVERIFY(m_b.lib->sendDtmf(QStringLiteral("9*"), DTMF_SIP_INFO, -1));
    QVERIFY(m_b.lib->sendDtmf(QStringLiteral("5"), DTMF_RFC2833, -1));
    QTRY_COMPARE_WITH_TIMEOUT(m_a.log.count(QStringLiteral("dtmf")), 3, kSipTimeoutMs);
    auto digitsOf = [](const SipEventLog &log) {
        QString digits;
        for (const auto &e : log.events())
            if (e.kind == QLatin1String("dtmf"))
                digits += e.text;
        return digits;
    };
    QCOMPARE(digitsOf(m_b.log), QStringLiteral("12#"));
    QString atA = digitsOf(m_a.log); // the INFO and the media stream may overtake each other
    std::sort(atA.begin(), atA.end());
    QCOMPARE(atA, QStringLiteral("*59"));

    QVERIFY(m_a.lib->sendSipInfo(QStringLiteral("application/x-demo"), QStringLiteral("hello"), aId));
    QVERIFY(m_a.lib->sendSipInfo(QStringLiteral("volume"), QStringLiteral("7"), aId));
    QTRY_COMPARE_WITH_TIMEOUT(m_b.log.count(QStringLiteral("info")), 2, kSipTimeoutMs);
    SipEventLog::Event info;
    QVERIFY(m_b.log.find(QStringLiteral("info"), &info));
    QCOMPARE(info.text, QStringLiteral("application/x-demo"));
    QCOMPARE(info.extra, QStringLiteral("hello"));
    QVERIFY(m_b.log.find(QStringLiteral("info"), &info, [](const SipEventLog::Event &e) { return e.extra == "7"; }));
    QCOMPARE(info.text, QStringLiteral("volume"));

    // Hold right after an INFO: the change must wait for the INFO, not get stuck.
    m_a.log.clear();
    m_b.log.clear();
    QVERIFY(m_a.lib->setOnHold(0, aId));
    QVERIFY(m_a.lib->releaseHold(0, aId));
    // Media runs again on both sides only after a hold that really happened.
    QTRY_VERIFY_WITH_TIMEOUT(m_a.log.find(QStringLiteral("running")), kSipTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("running")), kSipTimeoutMs);

    QVERIFY(m_a.lib->releaseCall(0, aId));
    SipEventLog::Event end;
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("released"), &end), kSipTimeoutMs);
    QCOMPARE(end.code, 200);
    QCOMPARE(end.callId, bId);
    QTRY_VERIFY_WITH_TIMEOUT(m_a.log.find(QStringLiteral("released"), &end), kSipTimeoutMs);
    QCOMPARE(end.code, 200);
    QCOMPARE(end.callId, aId);
    QVERIFY(m_a.lib->getAviableCalls().empty());
    QVERIFY(!m_a.lib->releaseCall(0, aId));
}

void TestVoicewire::playAndRecordIntoCall()
{
    int aId = -1, bId = -1;
    answerFromA(m_a, m_b, &aId, &bId);
    if (QTest::currentTestFailed())
        return;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString wav = dir + QStringLiteral("/voicewire/0/silence.wav");
    QVERIFY(QFileInfo::exists(wav));
    QVERIFY(m_a.lib->playFileToCall(wav, aId, 0));
    QVERIFY(!m_a.lib->playFileToCall(dir + QStringLiteral("/missing.wav"), aId, 0));

    const QString record = dir + QStringLiteral("/call-record.wav");
    const int recordId = m_b.lib->startRecord(record, 0, bId);
    QVERIFY(recordId >= 0);
    QCOMPARE(m_b.lib->startRecord(record, 0, bId), -1); // one recording per call
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo(m_b.lib ? dir + QStringLiteral("/voicewire/1/recording-%1.wav").arg(bId) : QString()).size() > 4000,
        kSipTimeoutMs);
    QVERIFY(m_b.lib->stopRecord(recordId, 0, bId));
    QVERIFY(QFileInfo(record).size() > 4000);
    QVERIFY(!m_b.lib->stopRecord(recordId, 0, bId));

    QVERIFY(m_b.lib->releaseCall(0, bId));
    QTRY_VERIFY_WITH_TIMEOUT(m_a.log.find(QStringLiteral("released")), kSipTimeoutMs);
}

void TestVoicewire::blindTransferReachesThirdParty()
{
    int aId = -1, bId = -1;
    answerFromA(m_a, m_b, &aId, &bId);
    if (QTest::currentTestFailed())
        return;
    // B sends A on to C.
    QVERIFY(m_b.lib->xferCall(m_c.user, 0, bId));
    SipEventLog::Event transfer;
    QTRY_VERIFY_WITH_TIMEOUT(m_a.log.find(QStringLiteral("transfer"), &transfer), kSipTimeoutMs);
    QVERIFY2(transfer.extra.contains(QStringLiteral("1003")), qPrintable(transfer.extra));
    QTRY_VERIFY_WITH_TIMEOUT(m_c.incomingCall() >= 0, kSipTimeoutMs);
    SipEventLog::Event incoming;
    QVERIFY(m_c.log.find(QStringLiteral("incoming"), &incoming));
    QVERIFY2(incoming.text.contains(QStringLiteral("1001@")), qPrintable(incoming.text));
    QVERIFY(m_c.lib->answerCall(0, m_c.incomingCall()));
    QTRY_VERIFY_WITH_TIMEOUT(m_c.log.find(QStringLiteral("running")), kSipTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("released")), kSipTimeoutMs);

    QVERIFY(m_c.lib->releaseCall(0, -1));
    QTRY_VERIFY_WITH_TIMEOUT(m_c.log.find(QStringLiteral("released")), kSipTimeoutMs);
}

void TestVoicewire::redirectSendsCallerOnward()
{
    const int aId = m_a.lib->makeVoiceCall2(m_b.user, QString(), 0);
    QVERIFY(aId >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_b.incomingCall() >= 0, kSipTimeoutMs);
    QVERIFY(m_b.lib->redirectCall(m_c.user, 0, m_b.incomingCall()));
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("released")), kSipTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_c.incomingCall() >= 0, kSipTimeoutMs);
    QVERIFY(m_c.lib->releaseCall(0, m_c.incomingCall()));
    SipEventLog::Event end;
    QTRY_VERIFY_WITH_TIMEOUT(
        m_a.log.find(QStringLiteral("released"), &end, [](const SipEventLog::Event &e) { return e.code != 302; }),
        kSipTimeoutMs);
    QCOMPARE(end.code, 603);
}

void TestVoicewire::settingsDocumentAppliesToRunningStack()
{
    LibConfig config;
    const QJsonDocument defaults = QJsonDocument::fromJson(QByteArray::fromStdString(config.generateDefault()));
    QVERIFY(defaults.isObject());
    const QJsonObject level = defaults.object()["Config"].toObject()["Call"].toObject()["voiceLevel"].toObject();
    QCOMPARE(level["rxLevel"].toDouble(), 1.0);
    QCOMPARE(level["txLevel"].toDouble(), 1.0);

    // A document without the network settings leaves them as they were.
    QJsonObject changed {
        {"Config",
         QJsonObject {{"Call", QJsonObject {{"voiceLevel", QJsonObject {{"rxLevel", 0.5}, {"txLevel", 2.0}}}}}}},
        {"Unknown", QJsonObject {{"key", 1}}}};
    config.setConfig(QJsonDocument(changed).toJson().toStdString());

    QCOMPARE(QByteArray::fromStdString(config.generateDefault()), defaults.toJson());
    QTRY_VERIFY(qAbs(m_a.lib->getPlayerRxLevel() - 0.5f) < 0.01f);
    QTRY_VERIFY(qAbs(m_b.lib->getMicTxLevel() - 2.0f) < 0.01f);
    const QJsonObject now = QJsonDocument::fromJson(QByteArray::fromStdString(config.currentConfig())).object();
    QVERIFY(!now.contains("Unknown"));
    QCOMPARE(now["Network"].toObject()["bindAddress"].toString(), QStringLiteral("127.0.0.1"));

    // A value of the wrong type and a broken document change nothing.
    config.setValue("Config.Call.voiceLevel.rxLevel", std::string("loud"));
    config.setConfig("{ not json");
    QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(config.currentConfig())).object(), now);

    QVERIFY(m_a.lib->adjustPlayerRxLevel(1.0f));
    QVERIFY(m_b.lib->adjustMicTxLevel(1.0f));
    QVERIFY(!m_b.lib->adjustMicTxLevel(-1.0f));
    QTRY_VERIFY(qAbs(m_b.lib->getMicTxLevel() - 1.0f) < 0.01f);
}

void TestVoicewire::presenceOfSubscribedPeer()
{
    QVERIFY(m_a.lib->subscribeSipPrensece(m_b.user, 0));
    SipEventLog::Event state;
    QTRY_VERIFY_WITH_TIMEOUT(m_a.log.find(QStringLiteral("buddy"), &state), kSipTimeoutMs);
    QVERIFY2(state.text.contains(QStringLiteral("1002@")), qPrintable(state.text));
    QCOMPARE(state.code, int(SipEventReciever::BUDDY_ONLINE));

    QVERIFY(m_b.lib->setPresenceState(SipEventReciever::BUDDY_BUSY));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_a.log.find(QStringLiteral("buddy"), &state,
                     [](const SipEventLog::Event &e) { return e.code == SipEventReciever::BUDDY_BUSY; }),
        kSipTimeoutMs);
    QVERIFY(!m_b.lib->setPresenceState(17));
    QVERIFY(m_b.lib->setPresenceState(SipEventReciever::BUDDY_ONLINE));
}

void TestVoicewire::videoFramesReachSinks()
{
    LibConfig().setValue("Video.camera", "StaticImage: Static picture");
    if (qEnvironmentVariableIsSet("VW_DEBUG"))
        LibConfig().setValue("Log.level", qgetenv("VW_DEBUG").toStdString());
    int camera = -1;
    for (const CameraDevice &c : m_a.lib->getCameraDevice())
        if (c.name.startsWith(QLatin1String("StaticImage")))
            camera = c.id;
    QVERIFY(camera >= 0);
    QVERIFY(m_a.lib->setDefaultCameraDevice(camera));
    QCOMPARE(m_a.lib->getDefaultCameraDevice(), camera);
    QVERIFY(m_a.lib->videoCodecInit(VIDEO_RES_QVGA, 5));
    QVERIFY(m_b.lib->videoCodecInit(VIDEO_RES_QVGA, 5));
    QVERIFY(!m_a.lib->videoCodecInit(9, 15));

    CountingSink preview, incoming, incomingAtCaller;
    // The sinks belong to the test: the stacks give them back before they go, even when a check fails.
    const auto giveBack = qScopeGuard([this] {
        VideoDisplay none;
        m_a.lib->setPrewviewDisplays(none);
        m_b.lib->setIncomingDisplays(none);
        m_a.lib->setIncomingDisplays(none);
        m_a.lib->enableVideo(false);
        m_b.lib->enableVideo(false);
    });
    VideoDisplay previewDisplay {&preview};
    QVERIFY(m_a.lib->setPrewviewDisplays(previewDisplay));
    QVERIFY(m_a.lib->enableVideo(true));
    QVERIFY(m_a.lib->showOutgoingWindow());
    QTRY_VERIFY_WITH_TIMEOUT(preview.frames > 0, kSipTimeoutMs);
    QVERIFY(preview.yuv);
    QVERIFY(m_a.lib->hideOutgoingWindow());

    // Both ends show what they receive.
    VideoDisplay incomingDisplay {&incoming}, callerDisplay {&incomingAtCaller};
    QVERIFY(m_b.lib->setIncomingDisplays(incomingDisplay));
    QVERIFY(m_a.lib->setIncomingDisplays(callerDisplay));
    QVERIFY(m_b.lib->enableVideo(true));
    QVERIFY(m_b.lib->showIncominWindow());
    const int aId = m_a.lib->makeVoiceCall2(m_b.user, QString(), 0);
    QVERIFY(aId >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_b.incomingCall() >= 0, kSipTimeoutMs);
    SipEventLog::Event offer;
    QVERIFY(m_b.log.find(QStringLiteral("incoming"), &offer));
    QVERIFY2(offer.text.endsWith(QStringLiteral("/video")), qPrintable(offer.text));
    QVERIFY(m_b.lib->answerCall(0, m_b.incomingCall()));
    SipEventLog::Event media;
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("media"), &media), kSipTimeoutMs);
    QCOMPARE(media.code, int(MediaInfo::MEDIA_AUDIO_VIDEO));
    QTRY_VERIFY_WITH_TIMEOUT(incoming.frames > 0, kSipTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(incomingAtCaller.frames > 0, kSipTimeoutMs);
    // The chosen definition bounds the stream (the stack's default is larger). Its encoder may lower
    // the size on a busy machine, even before the first picture the far end decodes, so the first
    // size seen is at most the chosen one rather than exactly it.
    QVERIFY2(incoming.firstWidth.load() > 0 && incoming.firstWidth.load() <= 320,
             qPrintable(QString::number(incoming.firstWidth.load())));
    QVERIFY(incoming.width <= 320);
    QCOMPARE(incoming.framesOfUntoldSize.load(), 0);

    // Switching the camera of the running call keeps the call and its video (headless there may be
    // only the static picture: then the same camera is opened anew).
    const std::vector<CameraDevice> cameras = m_a.lib->getCameraDevice();
    int other = camera;
    for (const CameraDevice &c : cameras)
        if (c.id != camera && !c.name.startsWith(QLatin1String("StaticImage")))
            other = c.id;
    QVERIFY(!m_a.lib->changeVideoDeviceToCall(aId + 7, other));
    QVERIFY(!m_a.lib->changeVideoDeviceToCall(aId, int(cameras.size())));
    QCOMPARE(m_a.lib->getDefaultCameraDevice(), camera);
    QVERIFY(m_a.lib->changeVideoDeviceToCall(aId, other));
    QCOMPARE(m_a.lib->getDefaultCameraDevice(), other);
    const int before = incoming.frames;
    QTRY_VERIFY_WITH_TIMEOUT(incoming.frames > before, kSipTimeoutMs);
    QVERIFY(statistics(*m_a.lib).contains("videoCodec"));
    QCOMPARE(int(m_b.lib->getAviableCalls().size()), 1);
    QVERIFY(m_a.lib->setDefaultCameraDevice(camera));

    QVERIFY(m_a.lib->releaseCall(0, aId));
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("released")), kSipTimeoutMs);
}

void TestVoicewire::codecPriorityDecidesTheCallCodec()
{
    const std::vector<CodecInfo> before = m_a.lib->getCodecs();
    QSet<QString> ids;
    for (const CodecInfo &c : before)
        ids.insert(c.id);
    QCOMPARE(ids.size(), int(before.size()));
    QVERIFY(findCodec(before, QStringLiteral("PCMU/8000/1")) && findCodec(before, QStringLiteral("PCMA/8000/1")));
    QCOMPARE(m_a.lib->callStaticInfo(0), std::string("{}"));

    QVERIFY(!m_a.lib->setCodecPriority("NOPE/8000/1", 10));
    QVERIFY(!m_a.lib->setCodecPriority("PCMA/8000/1", -1));
    QVERIFY(!m_a.lib->setCodecPriority("PCMA/8000/1", 256));
    QCOMPARE(m_a.lib->getCodecs().size(), before.size());

    // The caller offers PCMA first; the callee has switched PCMU off.
    QVERIFY(m_a.lib->setCodecPriority("pcma/8000/1", 250));
    QVERIFY(m_b.lib->setCodecPriority("PCMU/8000/1", 0));
    const std::vector<CodecInfo> after = m_a.lib->getCodecs();
    QCOMPARE(after.front().id, QStringLiteral("PCMA/8000/1"));
    QCOMPARE(after.front().priority, 250);
    // The other codecs keep the numbers they showed, so a settings page reads back what it set.
    for (const CodecInfo &c : before)
        if (c.id != QLatin1String("PCMA/8000/1"))
            QCOMPARE(findCodec(after, c.id)->priority, c.priority);
    QCOMPARE(findCodec(m_b.lib->getCodecs(), QStringLiteral("PCMU/8000/1"))->priority, 0);

    int aId = -1, bId = -1;
    answerFromA(m_a, m_b, &aId, &bId);
    if (!QTest::currentTestFailed()) {
        const QJsonObject stats = statistics(*m_a.lib);
        QCOMPARE(stats["callId"].toInt(-1), aId);
        QCOMPARE(stats["audioCodec"].toString(), QStringLiteral("PCMA/8000/1"));
        QVERIFY(stats["duration"].toDouble(-1) >= 0);
        QVERIFY(stats.contains("audioJitterMs"));
        QCOMPARE(statistics(*m_b.lib)["callId"].toInt(-1), bId);
        QVERIFY(m_a.lib->releaseCall(0, aId));
        QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("released")), kSipTimeoutMs);
    }

    // Back to how the stacks started, for the other tests.
    QVERIFY(m_b.lib->setCodecPriority("PCMU/8000/1", findCodec(before, QStringLiteral("PCMU/8000/1"))->priority));
    QVERIFY(m_a.lib->setCodecPriority("PCMA/8000/1", findCodec(before, QStringLiteral("PCMA/8000/1"))->priority));
    // Enabled codecs are offered in their old order again; switched-off ones may have moved to the end.
    const std::vector<CodecInfo> restored = m_a.lib->getCodecs();
    QCOMPARE(restored.size(), before.size());
    auto enabledOrder = [](const std::vector<CodecInfo> &list) {
        QStringList ids;
        for (const CodecInfo &c : list)
            if (c.priority > 0)
                ids << c.id;
        return ids;
    };
    QCOMPARE(enabledOrder(restored), enabledOrder(before));
    for (const CodecInfo &c : before)
        QCOMPARE(findCodec(restored, c.id)->priority, c.priority);
}

void TestVoicewire::soundDevicesAndLocalStates()
{
    const std::vector<SoundDevice> devices = m_a.lib->getSounDevice();
    for (size_t i = 0; i < devices.size(); ++i) {
        QCOMPARE(devices[i].id, int(i));
        QVERIFY(!devices[i].name.isEmpty());
    }
    const int count = int(devices.size());
    QVERIFY(!m_a.lib->setSoundInputDev(-1));
    QVERIFY(!m_a.lib->setSoundInputDev(count));
    QVERIFY(!m_a.lib->setSoundOutputDev(count));
    // A device is chosen only for what it can do; the stacks here run on files, so choosing opens nothing.
    for (const SoundDevice &dev : devices) {
        if (dev.name.contains(QLatin1String("null"), Qt::CaseInsensitive))
            continue;
        QCOMPARE(m_a.lib->setSoundInputDev(dev.id), dev.inputCount > 0);
        QCOMPARE(m_a.lib->setSoundOutputDev(dev.id), dev.outputCount > 0);
    }

    QVERIFY(m_a.lib->enbaleSoudDevice(false));
    QVERIFY(!m_a.lib->isSoudDeviceEnabled());
    QVERIFY(m_a.lib->enbaleSoudDevice(true));
    QVERIFY(m_a.lib->isSoudDeviceEnabled());
    QVERIFY(m_a.lib->setSpeakerOn(false));
    QVERIFY(!m_a.lib->isSpeakerOn());
    QVERIFY(m_a.lib->setSpeakerOn(true));
    QVERIFY(m_a.lib->isSpeakerOn());

    // Muting outside a call is the stack's microphone; inside, the call's own.
    QVERIFY(m_a.lib->setMicphoneMuted(true, -1));
    QVERIFY(m_a.lib->isMicphoneMuted(-1));
    QVERIFY(m_a.lib->setMicphoneMuted(false, -1));
    QVERIFY(!m_a.lib->isMicphoneMuted(-1));
    QVERIFY(!m_a.lib->setMicphoneMuted(true, 7));

    int aId = -1, bId = -1;
    answerFromA(m_a, m_b, &aId, &bId);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!m_a.lib->isMicphoneMuted(aId));
    QVERIFY(m_a.lib->setMicphoneMuted(true, aId));
    QVERIFY(m_a.lib->isMicphoneMuted(aId));
    QVERIFY(!m_b.lib->isMicphoneMuted(bId));
    QVERIFY(m_a.lib->setMicphoneMuted(false, aId));
    QVERIFY(!m_a.lib->isMicphoneMuted(aId));
    QVERIFY(m_a.lib->releaseCall(0, aId));
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("released")), kSipTimeoutMs);
}

void TestVoicewire::conferenceJoinsTwoCalls()
{
    int bAtA = -1, bId = -1;
    answerFromA(m_a, m_b, &bAtA, &bId);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!m_a.lib->putCallInConferece(0, -1, -1)); // one call is no conference

    m_a.log.clear();
    const int cAtA = m_a.lib->makeVoiceCall2(m_c.user, QString(), 0);
    QVERIFY(cAtA >= 0 && cAtA != bAtA);
    QTRY_VERIFY_WITH_TIMEOUT(m_c.incomingCall() >= 0, kSipTimeoutMs);
    QVERIFY(m_c.lib->answerCall(0, m_c.incomingCall()));
    QTRY_VERIFY_WITH_TIMEOUT(m_c.log.find(QStringLiteral("running")), kSipTimeoutMs);

    m_b.log.clear();
    m_c.log.clear();
    QVERIFY(m_a.lib->putCallInConferece(0, -1, -1));
    // Calling C put B on hold; joining the calls takes B off hold into the mix, so media runs at B again.
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("running")), kSipTimeoutMs);
    QCOMPARE(int(m_a.lib->getAviableCalls().size()), 2);
    QCOMPARE(int(m_c.lib->getAviableCalls().size()), 1);
    QVERIFY(!m_c.log.find(QStringLiteral("released")));

    QVERIFY(m_a.lib->releaseCall(0, bAtA));
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("released")), kSipTimeoutMs);
    QVERIFY(m_a.lib->releaseCall(0, cAtA));
    QTRY_VERIFY_WITH_TIMEOUT(m_c.log.find(QStringLiteral("released")), kSipTimeoutMs);
}

void TestVoicewire::releaseFrom(Phone &phone, int callId, Phone *peer)
{
    QVERIFY(phone.lib->releaseCall(0, callId));
    QTRY_VERIFY_WITH_TIMEOUT(phone.lib->getAviableCalls().empty(), kSipTimeoutMs);
    if (peer)
        QTRY_VERIFY_WITH_TIMEOUT(peer->lib->getAviableCalls().empty(), kSipTimeoutMs);
    for (Phone *p : {&m_a, &m_b, &m_c})
        p->log.clear();
}

bool TestVoicewire::startSipp(SippScenario &sipp, const Phone &callee)
{
    return sipp.start(m_registrar, {{QStringLiteral("callee"), callee.user}});
}

// The stack takes a usable call as ever.
void TestVoicewire::callFromAToB()
{
    int aId = -1, bId = -1;
    answerFromA(m_a, m_b, &aId, &bId);
    if (QTest::currentTestFailed())
        return;
    releaseFrom(m_a, aId, &m_b);
}

// The agent calls A, which answers; the call's id once its media runs, or -1 with the test failed.
int TestVoicewire::answeredAgentCall(SippScenario &agent)
{
    int id = -1;
    answerAgentCall(agent, &id);
    return QTest::currentTestFailed() ? -1 : id;
}

void TestVoicewire::answerAgentCall(SippScenario &agent, int *callId)
{
    QVERIFY(startSipp(agent, m_a));
    QTRY_VERIFY2_WITH_TIMEOUT(m_a.incomingCall() >= 0, qPrintable(agent.log() + agent.messages()), kSipTimeoutMs);
    *callId = m_a.incomingCall();
    QVERIFY(m_a.lib->answerCall(0, *callId));
    QTRY_VERIFY_WITH_TIMEOUT(m_a.log.find(QStringLiteral("running")), kSipTimeoutMs);
}

// The agent's call on A runs again after its changes, is hung up by A, and ends as a plain hang-up:
// the refusals met on the way are no cause of its end.
void TestVoicewire::runsAgainThenEnds(SippScenario &agent, int callId, int runningTimeoutMs)
{
    QTRY_VERIFY2_WITH_TIMEOUT(m_a.log.find(QStringLiteral("running")), qPrintable(agent.log() + agent.messages()),
                              runningTimeoutMs);
    QVERIFY(!m_a.log.find(QStringLiteral("released")));
    QVERIFY(m_a.lib->releaseCall(0, callId));
    SipEventLog::Event end;
    QTRY_VERIFY_WITH_TIMEOUT(m_a.log.find(QStringLiteral("released"), &end), kSipTimeoutMs);
    QCOMPARE(end.code, 200);
    QVERIFY2(agent.finished(kSipTimeoutMs), qPrintable(agent.log() + agent.messages()));
}

void TestVoicewire::sipInfoDigitsLeaveLaterCallsTheirTelephoneEvents()
{
    int aId = -1, bId = -1;
    answerFromA(m_a, m_b, &aId, &bId);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_a.lib->sendDtmf(QStringLiteral("47"), DTMF_SIP_INFO, aId));
    QTRY_COMPARE_WITH_TIMEOUT(m_b.log.count(QStringLiteral("dtmf")), 2, kSipTimeoutMs);
    releaseFrom(m_a, aId, &m_b);

    // An independent agent calls: the answer still offers digits in the media stream, and they go.
    {
        SippScenario caller(answeredCall(QStringLiteral("0 8 101")));
        const int id = answeredAgentCall(caller);
        if (id < 0)
            return;
        QVERIFY(m_a.lib->sendDtmf(QStringLiteral("5"), DTMF_RFC2833, id));
        releaseFrom(m_a, id);
        QVERIFY2(caller.finished(kSipTimeoutMs), qPrintable(caller.log() + caller.messages()));
    }
    // Without telephone-event in the offer, a digit in the media stream cannot go and is not
    // reported as sent; over SIP INFO it can.
    {
        SippScenario caller(answeredCall(QStringLiteral("0 8")));
        const int id = answeredAgentCall(caller);
        if (id < 0)
            return;
        QVERIFY(!m_a.lib->sendDtmf(QStringLiteral("5"), DTMF_RFC2833, id));
        QVERIFY(m_a.lib->sendDtmf(QStringLiteral("5"), DTMF_SIP_INFO, id));
        releaseFrom(m_a, id);
        QVERIFY2(caller.finished(kSipTimeoutMs), qPrintable(caller.log() + caller.messages()));
    }
    // The layer calls the agent: its offer carries telephone-event.
    {
        SippScenario callee(QString::fromLatin1(kAnswerLayerCall) + kOkToBye
                            + QStringLiteral("</scenario>\n"));
        QVERIFY(callee.start(m_registrar));
        SippScenario registration(SippScenario::registration());
        QVERIFY(registration.start(m_registrar, {{QStringLiteral("cport"), QString::number(callee.port())}}));
        QVERIFY2(registration.finished(kSipTimeoutMs), qPrintable(registration.log() + registration.messages()));
        const int id = m_a.lib->makeVoiceCall2(SippScenario::service(), QString(), 0);
        QVERIFY(id >= 0);
        QTRY_VERIFY2_WITH_TIMEOUT(m_a.log.find(QStringLiteral("running")), qPrintable(callee.log() + callee.messages()),
                                  kSipTimeoutMs);
        releaseFrom(m_a, id);
        QVERIFY2(callee.finished(kSipTimeoutMs), qPrintable(callee.log() + callee.messages()));
    }
    // Between two layer stacks, the digits of the caller who used SIP INFO before arrive.
    answerFromA(m_a, m_b, &aId, &bId);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_a.lib->sendDtmf(QStringLiteral("3"), DTMF_RFC2833, aId));
    SipEventLog::Event digit;
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("dtmf"), &digit), kSipTimeoutMs);
    QCOMPARE(digit.text, QStringLiteral("3"));
    releaseFrom(m_a, aId, &m_b);
}

void TestVoicewire::holdAndReleaseWaitForALateInfoAnswer_data()
{
    QTest::addColumn<bool>("infoWhileHeld");
    QTest::addColumn<int>("ackPauseMs");
    // Empty: the INFO carries a digit (sendDtmf); else the program's own INFO of that type.
    QTest::addColumn<QString>("infoType");
    QTest::newRow("hold right after the digit") << false << 0 << QString();
    QTest::newRow("release right after the digit") << true << 0 << QString();
    // The INFO is asked before the caller has acknowledged the layer's answer.
    QTest::newRow("digit and hold before the caller's ACK") << false << 2000 << QString();
    // The SIP stack then does not report the ACK: the hold waits until the answer has stood long
    // enough to count as acknowledged.
    QTest::newRow("program's INFO and hold before the caller's ACK")
        << false << 2000 << QStringLiteral("application/dtmf-relay");
}

// A hold or its release asked right after a digit sent by SIP INFO, toward a far end slow to answer
// the INFO: the change goes once the INFO has its answer (the SIP stack refuses a re-INVITE while an
// INFO of the dialog is pending), the call gets held and taken off hold, and media runs again. Also
// when the caller's ACK to the layer's answer comes after the INFO (a digit, or the program's own).
void TestVoicewire::holdAndReleaseWaitForALateInfoAnswer()
{
    QFETCH(bool, infoWhileHeld);
    QFETCH(int, ackPauseMs);
    QFETCH(QString, infoType);
    SippScenario caller(lateInfoAnswerAroundHold(infoWhileHeld, ackPauseMs));
    const int id = answeredAgentCall(caller);
    if (id < 0)
        return;
    m_a.log.clear();
    if (infoWhileHeld) {
        QVERIFY(m_a.lib->setOnHold(0, id));
        // Held once the agent has the layer's ACK to its answer (its first ACK is its own).
        QTRY_VERIFY2_WITH_TIMEOUT(caller.messages().count(QStringLiteral("ACK sip:")) >= 2,
                                  qPrintable(caller.log() + caller.messages()), kSipTimeoutMs);
    }
    if (infoType.isEmpty())
        QVERIFY(m_a.lib->sendDtmf(QStringLiteral("5"), DTMF_SIP_INFO, id));
    else
        QVERIFY(m_a.lib->sendSipInfo(infoType, QStringLiteral("Signal=5\nDuration=250\n"), id));
    if (!infoWhileHeld)
        QVERIFY(m_a.lib->setOnHold(0, id));
    QVERIFY(m_a.lib->releaseHold(0, id));
    runsAgainThenEnds(caller, id, 3 * kSipTimeoutMs);
}

void TestVoicewire::hangUpDuringHoldAcknowledgesTheLateAnswer()
{
    SippScenario caller(lateAnswerToHoldThenBye());
    const int id = answeredAgentCall(caller);
    if (id < 0)
        return;
    QVERIFY(m_a.lib->setOnHold(0, id));
    // The hold's re-INVITE is out once the agent has it.
    QTRY_VERIFY2_WITH_TIMEOUT(caller.messages().count(QStringLiteral("INVITE sip:")) >= 2,
                              qPrintable(caller.log() + caller.messages()), kSipTimeoutMs);
    QVERIFY(m_a.lib->releaseCall(0, id));
    SipEventLog::Event end;
    QTRY_VERIFY_WITH_TIMEOUT(m_a.log.find(QStringLiteral("released"), &end), 2 * kSipTimeoutMs);
    QCOMPARE(end.callId, id);
    QVERIFY2(caller.finished(kSipTimeoutMs), qPrintable(caller.log() + caller.messages()));
}

// A hold and its release right after a SIP INFO: each goes out once, even when the far end's own
// request in the dialog comes while the release waits for its answer.
void TestVoicewire::releaseGoesOnceWhenTheHoldIsAnsweredAgain()
{
    SippScenario caller(holdAnswerRepeatedDuringTheRelease());
    const int id = answeredAgentCall(caller);
    if (id < 0)
        return;
    QTRY_VERIFY2_WITH_TIMEOUT(m_a.log.count(QStringLiteral("info")) == 1, qPrintable(caller.log() + caller.messages()),
                              kSipTimeoutMs);
    QVERIFY(m_a.lib->sendSipInfo(QStringLiteral("application/x-demo"), QStringLiteral("hello"), id));
    QTRY_VERIFY2_WITH_TIMEOUT(m_a.log.count(QStringLiteral("info")) == 2, qPrintable(caller.log() + caller.messages()),
                              kSipTimeoutMs);
    m_a.log.clear();
    QVERIFY(m_a.lib->setOnHold(0, id));
    QVERIFY(m_a.lib->releaseHold(0, id));
    QTRY_VERIFY2_WITH_TIMEOUT(m_a.log.find(QStringLiteral("running")), qPrintable(caller.log() + caller.messages()),
                              2 * kSipTimeoutMs);
    QVERIFY(m_a.lib->releaseCall(0, id));
    QVERIFY2(caller.finished(kSipTimeoutMs), qPrintable(caller.log() + caller.messages()));
}

void TestVoicewire::changeRefusedForGlareIsSentAgain_data()
{
    QTest::addColumn<bool>("onRelease");
    QTest::newRow("hold") << false;
    QTest::newRow("release") << true;
}

// A hold or a release the far end refused because its own re-INVITE crossed ours: the layer sends it
// again, so the call ends up held and then running, as asked.
void TestVoicewire::changeRefusedForGlareIsSentAgain()
{
    QFETCH(bool, onRelease);
    SippScenario caller(changeMeetsGlare(onRelease));
    const int id = answeredAgentCall(caller);
    if (id < 0)
        return;
    m_a.log.clear();
    QVERIFY(m_a.lib->setOnHold(0, id));
    QVERIFY(m_a.lib->releaseHold(0, id));
    runsAgainThenEnds(caller, id, 2 * kSipTimeoutMs);
}

void TestVoicewire::unusableOfferIsRefused_data()
{
    QTest::addColumn<QString>("sdp");
    QTest::newRow("no codec in common")
        << sdpOffer(QStringLiteral("IP4"), QStringLiteral("98")).append(QStringLiteral("a=rtpmap:98 NOSUCH/8000\n"));
}

void TestVoicewire::unusableOfferIsRefused()
{
    QFETCH(QString, sdp);
    SippScenario caller(refusedOffer(sdp));
    QVERIFY(startSipp(caller, m_b));
    QVERIFY2(caller.finished(kSipTimeoutMs), qPrintable(caller.log() + caller.messages()));
    QVERIFY(!m_b.log.find(QStringLiteral("incoming")));
    QVERIFY(!m_b.log.find(QStringLiteral("released")));
    QVERIFY(m_b.lib->getAviableCalls().empty());

    callFromAToB();
}

void TestVoicewire::unreachableMediaAddressEndsTheCall()
{
    // An IPv6 media address offered to a stack without IPv6: the call must not pass for one
    // with audio.
    SippScenario caller(answeredCall(QStringLiteral("0 8 101"), QStringLiteral("IP6")));
    QVERIFY(startSipp(caller, m_b));
    QTRY_VERIFY_WITH_TIMEOUT(m_b.incomingCall() >= 0, kSipTimeoutMs);
    QVERIFY(m_b.lib->answerCall(0, m_b.incomingCall()));
    SipEventLog::Event end;
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("released"), &end), kSipTimeoutMs);
    QCOMPARE(end.code, 488);
    QVERIFY(!m_b.log.find(QStringLiteral("running")));
    QVERIFY2(caller.finished(kSipTimeoutMs), qPrintable(caller.log() + caller.messages()));
    QTRY_VERIFY_WITH_TIMEOUT(m_b.lib->getAviableCalls().empty(), kSipTimeoutMs);

    m_b.log.clear();
    callFromAToB();
}

void TestVoicewire::callerCancelWhileRingingGives487()
{
    SippScenario caller(cancelWhileRinging());
    QVERIFY(startSipp(caller, m_b));
    SipEventLog::Event end;
    QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("released"), &end), kSipTimeoutMs);
    QCOMPARE(end.code, 487);
    QCOMPARE(end.callId, m_b.incomingCall());
    QVERIFY2(caller.finished(kSipTimeoutMs), qPrintable(caller.log() + caller.messages()));
    QVERIFY(m_b.lib->getAviableCalls().empty());
}

void TestVoicewire::lostNetworkIsReportedAndRecovered()
{
    // developeTestapi option 1 is the stack's network-reachability switch.
    QCOMPARE(m_c.lib->getAccountRegSipCode(m_c.accId), 200);
    QVERIFY(m_c.lib->developeTestapi(1, QStringLiteral("0")));
    SipEventLog::Event lost;
    QTRY_VERIFY_WITH_TIMEOUT(m_c.log.find(QStringLiteral("disconnected"), &lost), kSipTimeoutMs);
    QCOMPARE(lost.accId, m_c.accId);
    QCOMPARE(m_c.lib->getAccountRegSipCode(m_c.accId), 503);
    QVERIFY(!m_c.log.find(QStringLiteral("connected")));

    QVERIFY(m_c.lib->developeTestapi(1, QStringLiteral("1")));
    QTRY_VERIFY_WITH_TIMEOUT(m_c.log.find(QStringLiteral("connected")), kSipTimeoutMs);
    QCOMPARE(m_c.lib->getAccountRegSipCode(m_c.accId), 200);
}

void TestVoicewire::replacedSinkGetsNoMoreFrames()
{
    LibConfig().setValue("Video.camera", "StaticImage: Static picture");
    QVERIFY(m_a.lib->videoCodecInit(VIDEO_RES_QVGA, 15));
    SlowSink first, second;
    VideoDisplay display {&first};
    QVERIFY(m_b.lib->setIncomingDisplays(display));
    QVERIFY(m_a.lib->enableVideo(true));
    QVERIFY(m_b.lib->enableVideo(true));
    QVERIFY(m_b.lib->showIncominWindow());
    const int aId = m_a.lib->makeVoiceCall2(m_b.user, QString(), 0);
    QVERIFY(aId >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_b.incomingCall() >= 0, kSipTimeoutMs);
    QVERIFY(m_b.lib->answerCall(0, m_b.incomingCall()));
    QTRY_VERIFY_WITH_TIMEOUT(first.frames > 0, kSipTimeoutMs);

    // Once the call that replaces a sink returns, the program may destroy it: no frame may be
    // on its way into it any more.
    for (int i = 0; i < 4; ++i) {
        SlowSink &from = i % 2 ? second : first;
        SlowSink &to = i % 2 ? first : second;
        const int shown = to.frames;
        // Replace the sink while it is busy with a frame.
        QDeadlineTimer deadline(kSipTimeoutMs);
        while (!from.inPresent && !deadline.hasExpired())
            QThread::usleep(500);
        QVERIFY(from.inPresent);
        display.render = &to;
        QVERIFY(m_b.lib->setIncomingDisplays(display));
        QVERIFY(!from.inPresent);
        const int delivered = from.frames;
        QTRY_VERIFY_WITH_TIMEOUT(to.frames > shown, kSipTimeoutMs);
        QCOMPARE(from.frames.load(), delivered);
    }

    releaseFrom(m_a, aId, &m_b);
    VideoDisplay none;
    m_b.lib->setIncomingDisplays(none);
    m_a.lib->enableVideo(false);
    m_b.lib->enableVideo(false);
    QVERIFY(m_a.lib->videoCodecInit(VIDEO_RES_QVGA, 5));
}

// Stacks made and freed on several threads at once, while the test's own stacks run: the library's
// process-wide objects outlive each of them.
void TestVoicewire::stacksStartAndStopSideBySide()
{
    constexpr int kThreads = 3;
    constexpr int kRounds = 3;
    std::atomic<int> made {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made] {
            for (int round = 0; round < kRounds; ++round) {
                Phone phone;
                phone.create();
                if (phone.lib)
                    ++made;
                phone.lib.reset();
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(made.load(), kThreads * kRounds);
    // The running stacks still work: a call between two of them goes through.
    callFromAToB();
}

// Settings change all the while calls ring, are answered, hung up and given up: the library hands a
// play or record file to the current call's audio stream, which has neither while its media is
// being set up or torn down (a crash in the media library without the file checks). Under the
// address sanitizer the run must end without a report.
void TestVoicewire::settingsAppliedWhileCallsStartAndEnd()
{
    const QString otherPlayFile = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/voicewire/0/silence.wav");
    QVERIFY(QFileInfo::exists(otherPlayFile));
    std::atomic<bool> stop {false};
    std::atomic<int> applied {0};
    std::thread changer([&stop, &applied, otherPlayFile] {
        LibConfig config;
        for (int i = 0; !stop; ++i) {
            // A level each time; now and then another play file, which the stacks take once no call's
            // media is changing.
            config.setValue("Config.Call.voiceLevel.rxLevel", i % 2 ? 0.8 : 1.0);
            if (i % 50 == 0)
                config.setValue("Media.playFile", i % 100 ? otherPlayFile.toStdString() : std::string());
            ++applied;
            // Paced, so that the stacks' queues never hold more than a few changes.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        config.setValue("Media.playFile", std::string());
        config.setValue("Config.Call.voiceLevel.rxLevel", 1.0);
    });
    const auto joinChanger = qScopeGuard([&stop, &changer] {
        stop = true;
        changer.join();
    });

    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        const int aId = m_a.lib->makeVoiceCall2(m_b.user, QString(), 0);
        QVERIFY(aId >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_b.incomingCall() >= 0, kSipTimeoutMs);
        if (round % 3 == 2) {
            // The caller gives up while it rings.
            releaseFrom(m_a, aId, &m_b);
            continue;
        }
        QVERIFY(m_b.lib->answerCall(0, m_b.incomingCall()));
        QTRY_VERIFY_WITH_TIMEOUT(m_a.log.find(QStringLiteral("running")), kSipTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_b.log.find(QStringLiteral("running")), kSipTimeoutMs);
        if (round % 2)
            releaseFrom(m_b, m_b.incomingCall(), &m_a);
        else
            releaseFrom(m_a, aId, &m_b);
    }
    QVERIFY(applied > 0);
}

FD_TEST_MAIN(TestVoicewire)

#include "tst_voicewire.moc"
