// Call set-up on loopback through the call controller: from PhoneCall::makeVoiceCall to the call's
// record confirmed, with the SIP adapter on its own thread in between. Beside it, in the same run
// and at the same kamailio registrar, the SIP layer's own figure as bench_callsetup takes it
// (Softphone_lib, invite to media running at the caller), and the ratio of the medians. Then the
// resident memory each call adds over many calls: through the controller, whose ended records stay
// as its children, and through Softphone_lib alone.
//
// Usage: bench_phonecall [--rounds N] [--calls N]

#include "KamailioRegistrar.h"
#include "LayerPhone.h"
#include "TestEnvironment.h"
#include "benchhome.h"
#include <voicewire/LibConfig.h>

#include "korvanephoneimpl/korvanephonesdk.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "phone/acitvecallinfo.h"
#include "phone/activecalllist.h"
#include "phone/phonecall.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kSipTimeoutMs = 15000;
using Clock = std::chrono::steady_clock;

struct BenchFailed
{
};

[[noreturn]] void fail(const QString &message, const KamailioRegistrar *registrar = nullptr)
{
    std::fprintf(stderr, "bench_phonecall: %s\n", qPrintable(message));
    const QString log = registrar ? registrar->log() : QString();
    if (!log.isEmpty())
        std::fprintf(stderr, "kamailio:\n%s\n", qPrintable(log));
    throw BenchFailed();
}

long rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

bool waitFor(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, kSipTimeoutMs);
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

void printRow(const char *name, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    const double p90 = samples[size_t(std::ceil(0.9 * double(n))) - 1];
    std::printf("%-34s %6zu %8.1f %8.1f %8.1f %8.1f\n", name, n, samples.front(), median(samples), p90,
                samples.back());
}

// The layer alone: one call from caller to the answering callee, released once its media runs.
double layerCall(LayerPhone &caller, LayerPhone &callee, int round)
{
    if (!caller.call(callee.user()))
        fail(QStringLiteral("layer call %1 could not be started").arg(round));
    if (!waitFor([&] { return caller.mediaRunning() || caller.ended(); }) || !caller.mediaRunning())
        fail(QStringLiteral("layer call %1 ran no media (SIP %2)").arg(round).arg(caller.endCode()));
    const double ms = std::chrono::duration<double, std::milli>(caller.mediaAt() - caller.calledAt).count();
    if (!caller.hangUp() || !waitFor([&] { return !caller.hasLiveCall() && !callee.hasLiveCall(); }))
        fail(QStringLiteral("layer call %1 was not released").arg(round));
    return ms;
}

// Through the controller: dialled as a page does, confirmed when the record says so, hung up and
// waited for until the record has ended and the callee is idle again.
double controllerCall(PhoneCall &controller, LayerPhone &callee, int round)
{
    const int rowsBefore = controller.getActiveCallList()->rowCount();
    QElapsedTimer timer;
    timer.start();
    if (!controller.makeVoiceCall(callee.user()))
        fail(QStringLiteral("controller call %1 could not be started").arg(round));
    AcitveCallInfo *record = controller.getActiveCallList()->callInfo(rowsBefore);
    if (!record)
        fail(QStringLiteral("controller call %1 was not listed").arg(round));
    double ms = -1;
    const QMetaObject::Connection confirmed
        = QObject::connect(record, &AcitveCallInfo::stateChanged, record, [&ms, &timer, record] {
              if (ms < 0 && record->getState() == PhoneCall::CALL_INV_STATE_CONFIRMED)
                  ms = timer.nsecsElapsed() / 1e6;
          });
    const bool answered
        = waitFor([&] { return ms >= 0 || record->getState() == PhoneCall::CALL_INV_STATE_DISCONNECTED; }) && ms >= 0;
    QObject::disconnect(confirmed);
    if (!answered)
        fail(QStringLiteral("controller call %1 was not confirmed").arg(round));
    controller.releaseCall(0, record->getCallID());
    if (!waitFor([&] {
            return record->getState() == PhoneCall::CALL_INV_STATE_DISCONNECTED && !callee.hasLiveCall();
        }))
        fail(QStringLiteral("controller call %1 was not released").arg(round));
    return ms;
}

void run(int rounds, int calls)
{
    KamailioRegistrar registrar;
    if (!registrar.start())
        fail(QStringLiteral("kamailio did not start"), &registrar);
    LibConfig config;
    config.setValue("Network.bindAddress", "127.0.0.1");
    config.setValue("Media.useFiles", true);

    auto registerLayer = [&](LayerPhone &phone) {
        if (!phone.registerAt(registrar.host(), registrar.port(), registrar.domain())
            || !waitFor([&] { return phone.registered() || phone.registrationFailed(); }) || !phone.registered())
            fail(QStringLiteral("%1 did not register").arg(phone.user()), &registrar);
    };
    LayerPhone caller(QStringLiteral("2001"));
    LayerPhone callee(QStringLiteral("1002"));
    callee.autoAnswer = true;
    registerLayer(caller);
    registerLayer(callee);

    // The adapter signed in as 1001, and the controller the main page would make.
    SoftPhoneSDKFactory::getSoftphoneSDKInstace();
    KorvanePhoneSDK *sdk = KorvanePhoneSDK::instace();
    AcccConfig acc;
    acc.sip.serverAddr = registrar.host();
    acc.sip.port = registrar.port();
    acc.sip.domain = registrar.domain();
    acc.sip.userID = QStringLiteral("1001");
    acc.sip.userPWD = QStringLiteral("bench");
    acc.im = acc.sip;
    sdk->setAccStore(acc);
    std::atomic<bool> registered {false};
    QObject::connect(
        sdk, &AbstractSoftphoneSDK::registerSipStatus, sdk, [&registered](bool ok, QString, int) { registered = ok; },
        Qt::DirectConnection);
    QMetaObject::invokeMethod(sdk, [&] {
        sdk->registerToServer(QString(), 0, acc.sip.userID, acc.sip.userPWD, acc.sip.domain);
    });
    if (!waitFor([&] { return registered.load(); }))
        fail(QStringLiteral("the adapter did not register"), &registrar);
    PhoneCall controller;

    // Set-up time, the two paths in turns so that both see the same machine; one warm-up call each.
    layerCall(caller, callee, 0);
    controllerCall(controller, callee, 0);
    std::vector<double> layerSamples, controllerSamples;
    for (int round = 1; round <= rounds; ++round) {
        layerSamples.push_back(layerCall(caller, callee, round));
        controllerSamples.push_back(controllerCall(controller, callee, round));
    }

    // Memory per call: the layer alone first, then the controller.
    const long layerBefore = rssKiB();
    for (int round = 1; round <= calls; ++round)
        layerCall(caller, callee, round);
    const long layerAfter = rssKiB();
    for (int round = 1; round <= calls; ++round)
        controllerCall(controller, callee, round);
    const long controllerAfter = rssKiB();

    std::printf("Call set-up on 127.0.0.1 through kamailio (UDP, audio, files mode; one warm-up call each):\n");
    std::printf("%-34s %6s %8s %8s %8s %8s\n", "path", "rounds", "min ms", "median", "p90", "max");
    printRow("PhoneCall: dial to confirmed", controllerSamples);
    printRow("Softphone_lib: invite to media", layerSamples);
    std::printf("ratio of the medians (controller / layer): %.2f\n", median(controllerSamples) / median(layerSamples));
    std::printf("\nResident memory over %d calls each (VmRSS):\n", calls);
    std::printf("  Softphone_lib alone: %+.1f KiB in all, %+.2f KiB per call\n", double(layerAfter - layerBefore),
                double(layerAfter - layerBefore) / calls);
    std::printf("  through PhoneCall:   %+.1f KiB in all, %+.2f KiB per call (ended records stay)\n",
                double(controllerAfter - layerAfter), double(controllerAfter - layerAfter) / calls);
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment home;
    bench::offscreenUnlessDisplayed();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_phonecall"));
    // The controller and the layer log every step of every call; the figures are the output here.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nvoicewire.*=false"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Call set-up and memory per call of the call controller"));
    parser.addHelpOption();
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Measured calls per path."),
                                          QStringLiteral("N"), QStringLiteral("30"));
    const QCommandLineOption callsOption(QStringLiteral("calls"), QStringLiteral("Calls per path for the memory."),
                                         QStringLiteral("N"), QStringLiteral("1000"));
    parser.addOption(roundsOption);
    parser.addOption(callsOption);
    parser.process(app);
    bool roundsOk = false, callsOk = false;
    const int rounds = parser.value(roundsOption).toInt(&roundsOk);
    const int calls = parser.value(callsOption).toInt(&callsOk);
    if (!roundsOk || !callsOk || rounds < 1 || calls < 1) {
        std::fprintf(stderr, "bench_phonecall: --rounds and --calls take positive numbers\n");
        return 2;
    }
    try {
        run(rounds, calls);
    } catch (const BenchFailed &) {
        return 1;
    }
    return 0;
}
