// Call set-up time on loopback, from the invite to media running at the caller, through
// voicewire (two Softphone_lib instances, each on its own thread) beside two bare liblinphone
// cores set up the same way and iterated from this thread, in the same run and at the same
// kamailio registrar. Before that, the idle memory of one Softphone_lib.
//
// Usage: bench_callsetup [--rounds N]
// The SIP layer's own log is kept quiet; QT_LOGGING_RULES="voicewire.*=true" shows it.

#include "BarePhone.h"
#include "KamailioRegistrar.h"
#include "LayerPhone.h"
#include "TestEnvironment.h"
#include <voicewire/LibConfig.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kSipTimeoutMs = 15000;
constexpr int kIdleMs = 3000;
// The layer's thread looks at the network this often when idle; the bare cores are iterated
// at the same pace so that both paths see the same polling delay.
constexpr auto kIterateInterval = std::chrono::milliseconds(10);

// Thrown once the reason has been printed; unwinding stops the phones and kamailio.
struct BenchFailed
{
};

[[noreturn]] void fail(const QString &message, const KamailioRegistrar *registrar = nullptr)
{
    std::fprintf(stderr, "bench_callsetup: %s\n", qPrintable(message));
    const QString log = registrar ? registrar->log() : QString();
    if (!log.isEmpty())
        std::fprintf(stderr, "kamailio:\n%s\n", qPrintable(log));
    throw BenchFailed();
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double mib(long kib)
{
    return kib / 1024.0;
}

// One way of placing calls between two registered phones.
struct CallPath
{
    std::function<bool(const std::function<bool()> &, int)> waitFor;
    std::function<bool()> call;
    std::function<bool()> mediaRunning;
    std::function<bool()> ended;
    std::function<int()> endCode;
    std::function<double()> setupMs;
    std::function<bool()> hangUp;
    std::function<bool()> idle; // neither side has a live call
};

// Places one call, waits for media at the caller, releases it and waits until both sides are
// idle again. Returns the set-up time in ms.
double oneCall(const CallPath &path, const QString &name, int round)
{
    const QString where = QStringLiteral("%1, call %2: ").arg(name).arg(round);
    if (!path.call())
        fail(where + QStringLiteral("the call could not be started"));
    if (!path.waitFor([&] { return path.mediaRunning() || path.ended(); }, kSipTimeoutMs))
        fail(where + QStringLiteral("no media within %1 s").arg(kSipTimeoutMs / 1000));
    if (!path.mediaRunning())
        fail(where + QStringLiteral("the call ended before its media ran (SIP %1)").arg(path.endCode()));
    const double ms = path.setupMs();
    if (!path.hangUp())
        fail(where + QStringLiteral("the call could not be released"));
    if (!path.waitFor(path.idle, kSipTimeoutMs))
        fail(where + QStringLiteral("a call was still live %1 s after release").arg(kSipTimeoutMs / 1000));
    return ms;
}

// One warm-up call, then the measured rounds.
std::vector<double> measure(const CallPath &path, const QString &name, int rounds)
{
    oneCall(path, name, 0);
    std::vector<double> samples;
    for (int round = 1; round <= rounds; ++round)
        samples.push_back(oneCall(path, name, round));
    return samples;
}

void printRow(const char *name, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    const double p90 = samples[size_t(std::ceil(0.9 * double(n))) - 1];
    std::printf("%-30s %6zu %8.1f %8.1f %8.1f %8.1f\n", name, n, samples.front(), median, p90, samples.back());
}

template<typename Phone> double setupMs(const Phone &phone, typename Phone::Clock::time_point mediaAt)
{
    return std::chrono::duration<double, std::milli>(mediaAt - phone.calledAt).count();
}

void run(const TestEnvironment &home, int rounds)
{
    KamailioRegistrar registrar;
    if (!registrar.start())
        fail(QStringLiteral("kamailio did not start"), &registrar);

    LibConfig config;
    config.setValue("Network.bindAddress", "127.0.0.1");
    config.setValue("Media.useFiles", true);

    auto layerWait = [](const std::function<bool()> &done, int ms) { return QTest::qWaitFor(done, ms); };
    auto registerLayer = [&](LayerPhone &phone) {
        if (!phone.registerAt(registrar.host(), registrar.port(), registrar.domain())
            || !layerWait([&] { return phone.registered() || phone.registrationFailed(); }, kSipTimeoutMs)
            || !phone.registered())
            fail(QStringLiteral("%1 did not register through voicewire").arg(phone.user()), &registrar);
    };

    // Idle memory, before any other phone exists. The first instance also pays for what
    // liblinphone sets up once per process; the second shows what each further one costs.
    const long rssBefore = statusKiB("VmRSS");
    auto caller = std::make_unique<LayerPhone>(QStringLiteral("1001"));
    registerLayer(*caller);
    QTest::qWait(kIdleMs);
    const long rssFirst = statusKiB("VmRSS");
    const long hwmFirst = statusKiB("VmHWM");
    auto callee = std::make_unique<LayerPhone>(QStringLiteral("1002"));
    registerLayer(*callee);
    QTest::qWait(kIdleMs);
    const long rssSecond = statusKiB("VmRSS");

    callee->autoAnswer = true;
    CallPath layer;
    layer.waitFor = layerWait;
    layer.call = [&] { return caller->call(callee->user()); };
    layer.mediaRunning = [&] { return caller->mediaRunning(); };
    layer.ended = [&] { return caller->ended(); };
    layer.endCode = [&] { return caller->endCode(); };
    layer.setupMs = [&] { return setupMs(*caller, caller->mediaAt()); };
    layer.hangUp = [&] { return caller->hangUp(); };
    layer.idle = [&] { return !caller->hasLiveCall() && !callee->hasLiveCall(); };
    const std::vector<double> layerSamples = measure(layer, QStringLiteral("voicewire"), rounds);
    // The layer's threads stop before the bare cores start, so nothing else runs beside them.
    caller.reset();
    callee.reset();

    const QString bareRoot = home.dataHome() + QStringLiteral("/bare");
    BarePhone::useFolder(bareRoot);
    BarePhone bareCaller(QStringLiteral("2001"), bareRoot + QStringLiteral("/2001"));
    BarePhone bareCallee(QStringLiteral("2002"), bareRoot + QStringLiteral("/2002"));
    bareCallee.autoAnswer = true;
    auto pump = [&](const std::function<bool()> &done, int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            bareCaller.iterate();
            bareCallee.iterate();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= until)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(kIterateInterval);
        }
    };
    for (BarePhone *phone : {&bareCaller, &bareCallee}) {
        if (!phone->registerAt(registrar.host(), registrar.port(), registrar.domain())
            || !pump([&] { return phone->registered() || phone->registrationFailed(); }, kSipTimeoutMs)
            || !phone->registered())
            fail(QStringLiteral("%1 did not register as a bare core").arg(phone->user()), &registrar);
    }
    CallPath bare;
    bare.waitFor = pump;
    bare.call = [&] { return bareCaller.call(bareCallee.user()); };
    bare.mediaRunning = [&] { return bareCaller.mediaRunning; };
    bare.ended = [&] { return bareCaller.ended; };
    bare.endCode = [&] { return bareCaller.endCode; };
    bare.setupMs = [&] { return setupMs(bareCaller, bareCaller.mediaAt); };
    bare.hangUp = [&] {
        bareCaller.hangUp();
        return true;
    };
    bare.idle = [&] { return bareCaller.liveCalls() == 0 && bareCallee.liveCalls() == 0; };
    const std::vector<double> bareSamples = measure(bare, QStringLiteral("bare liblinphone"), rounds);

    std::printf("Call set-up on 127.0.0.1 through kamailio, invite to media running at the caller "
                "(UDP, audio, files mode; one warm-up call each):\n");
    std::printf("%-30s %6s %8s %8s %8s %8s\n", "path", "rounds", "min ms", "median", "p90", "max");
    printRow("voicewire (Softphone_lib)", layerSamples);
    printRow("two bare liblinphone cores", bareSamples);
    std::printf("\nIdle memory of Softphone_lib (registered, %d s idle), from /proc/self/status:\n", kIdleMs / 1000);
    std::printf("  first instance:  VmRSS %.1f -> %.1f MiB (+%.1f MiB), VmHWM %.1f MiB\n", mib(rssBefore),
                mib(rssFirst), mib(rssFirst - rssBefore), mib(hwmFirst));
    std::printf("  second instance: VmRSS %.1f -> %.1f MiB (+%.1f MiB)\n", mib(rssFirst), mib(rssSecond),
                mib(rssSecond - rssFirst));
}

} // namespace

int main(int argc, char *argv[])
{
    // A private HOME and XDG folders in a temporary folder, removed at exit: the SIP stacks
    // write their databases and sound files there.
    TestEnvironment home;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_callsetup"));
    // A headless machine has no sound card, and liblinphone says so at every call; the
    // benchmark reports its own failures.
    QLoggingCategory::setFilterRules(QStringLiteral("voicewire.*=false"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Call set-up time and idle memory of the SIP layer"));
    parser.addHelpOption();
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Measured calls per path."),
                                          QStringLiteral("N"), QStringLiteral("30"));
    parser.addOption(roundsOption);
    parser.process(app);
    bool ok = false;
    const int rounds = parser.value(roundsOption).toInt(&ok);
    if (!ok || rounds < 1) {
        std::fprintf(stderr, "bench_callsetup: --rounds takes a positive number\n");
        return 2;
    }
    try {
        run(home, rounds);
    } catch (const BenchFailed &) {
        return 1;
    }
    return 0;
}
