// The command API's two hot paths, each beside the least work that does the same job, measured in
// the same run:
//   - "module_..." commands as text through requestRecieved to an in-process echo module (which
//     answers and reports back), beside the JSON check and parse of the same text plus a direct
//     PluginManager::commandMod;
//   - one call event to five bound listeners, beside five direct stateInfo calls with the event.
//
// Usage: bench_sdkcommand [commands per run (default 20000)] [runs (default 5)]

#include "benchhome.h"
#include "jsoncheck/outsidejson.h"
#include "phoneqapplication.h"
#include "pluginmanager/pluginmanager.h"
#include "pluginmanager/tavmodinterface.h"
#include "sdkapi/sdkinterface.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Answers with a copy of the command and reports the copy under its name, as a module does.
class EchoModule : public TavModInterface
{
public:
    ModConfig getModConfig() override { return {"echo", "bench echo", false}; }
    bool commandMod(void *in, unsigned long, void *out, unsigned long *) override
    {
        const QJsonObject &command = *static_cast<QJsonObject *>(in);
        if (out)
            *static_cast<QJsonObject *>(out) = command;
        QJsonObject report = command;
        if (m_request)
            m_request->request("echo", &report, sizeof(QJsonObject), nullptr, nullptr);
        return true;
    }
    void setModRequest(TavModResquest *request) override { m_request = request; }

private:
    TavModResquest *m_request = nullptr;
};

class CountingListener : public SdkInterface::ResponseListener
{
public:
    long calls = 0;
    void stateInfo(QJsonObject &message) override { calls += message.size(); }
};

} // namespace

int main(int argc, char *argv[])
{
    bench::BenchHome home(QStringLiteral("/tmp"), QStringLiteral("bench-sdkcommand"));
    PhoneQApplication app(argc, argv);
    bench::installQuietLog();
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    static EchoModule echo;
    PluginManager *host = PluginManager::instance();
    if (!host->registerPlugin(QStringLiteral("echo"), &echo))
        return 1;
    SdkInterface *api = SdkInterface::getInstace();

    const QString text = QStringLiteral(R"({"command":"module_echo","user_data":7,)"
                                        R"("data":{"cmd":"status","session":"a1b2c3","values":[1,2,3]}})");
    CountingListener reply;
    // The first command registers the report handler; it is not part of the figures.
    api->requestRecieved(text, &reply);

    const double viaApi = bench::medianMs(runs, [&] {
        for (int i = 0; i < count; ++i)
            api->requestRecieved(text, &reply);
    });
    const double direct = bench::medianMs(runs, [&] {
        for (int i = 0; i < count; ++i) {
            const QJsonObject command = OutsideJson::parse(text.toUtf8()).object();
            QJsonObject answer;
            host->commandMod(QStringLiteral("echo"), command, &answer);
            reply.stateInfo(answer);
        }
    });

    CountingListener listeners[SdkInterface::kListenerSlots];
    for (CountingListener &listener : listeners)
        api->bindResPonse(&listener);
    const QString peer = QStringLiteral("sip:1002@voicewire.test");
    const double event = bench::medianMs(runs, [&] {
        for (int i = 0; i < count; ++i)
            api->callIsAnsweredSlot(peer, 4);
    });
    const QJsonObject built {{"command", "callstate"}, {"num", peer}, {"time", "2026-12-15 08:00:00"},
                             {"state", 7},             {"status", "Answered"}};
    const double fiveCalls = bench::medianMs(runs, [&] {
        for (int i = 0; i < count; ++i)
            for (CountingListener &listener : listeners) {
                QJsonObject copy = built;
                listener.stateInfo(copy);
            }
    });

    const auto perOp = [count](double ms) { return ms * 1000.0 / count; };
    std::printf("command API, %d operations per run, median of %d runs\n", count, runs);
    std::printf("%-52s %10s %8s\n", "", "us/op", "ratio");
    std::printf("%-52s %10.2f\n", "reference: check+parse, commandMod, reply", perOp(direct));
    std::printf("%-52s %10.2f %8.2f\n", "requestRecieved(text) module_echo (with report)", perOp(viaApi),
                viaApi / direct);
    std::printf("%-52s %10.2f\n", "reference: five stateInfo calls with a built event", perOp(fiveCalls));
    std::printf("%-52s %10.2f %8.2f\n", "call event to five listeners (callIsAnsweredSlot)", perOp(event),
                event / fiveCalls);
    return 0;
}
