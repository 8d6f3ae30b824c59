// Page calls through the web-page bridge: 1,000 calls of a page to an echo plug-in, each timed in
// the page from Cordova.exec to its callback (title, dispatch, answer script), beside 1,000
// runJavaScript round trips of the same payload in the same view and run, timed by the host (the
// engine's floor for one trip there and back). Offscreen, software Qt Quick.
//
// Usage: bench_webbridge [calls (default 1000)]
//        bench_webbridge file (the file plug-in's case, filecase.cpp)

#include "FakeHttpServer.h"
#include "WebViewTestSupport.h"
#include "benchhome.h"
#include "filecase.h"

#include "softphonemanager/softphonemanager.h"
#include "web_interface/cordova.h"
#include "web_interface/cplugin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtWebView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
// The host and the page exchange one payload over two channels, and the two are compared.
// EchoPlugin answers the calls kRunner makes through Cordova.exec, while Sink receives the results
// of runJavaScript. In main, the lambda `run` joins these by starting a script and serving events
// until the Sink's count rises. The page's handshake has to finish first, then kRunner is
// installed, the floor is measured, and last the bridge.
class EchoPlugin : public CPlugin
{
    Q_OBJECT
public:
    EchoPlugin()
        : CPlugin(QStringLiteral("com.cordova.Accelerometer"))
    {
    }
    // The text goes back unchanged under the caller's scId, because kRunner throws on a different
    // value and its chain of calls then stops.
    Q_INVOKABLE void echo(int scId, int, QString text) { callback(scId, text); }
};

class Sink : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void take(const QVariant &value)
    {
        last = value;
        // Raised after the value is stored: `run` watches the count, so an answer equal to the one
        // before it still registers as new.
        ++count;
    }
    QVariant last;
    int count = 0;
};

// Each call starts from the callback of the one before, so one call is in flight at a time and
// bridgeTimes.length is the number completed. bridgeRun itself returns as soon as the first call
// is issued.
const QByteArray kRunner = R"JS(
window.bridgeTimes = [];
window.bridgeRun = function (count, payload) {
    bridgeTimes = [];
    var next = function () {
        if (bridgeTimes.length >= count)
            return;
        var started = performance.now();
        Cordova.exec(function (value) {
            if (value !== payload)
                throw new Error("echo changed the payload");
            bridgeTimes.push(performance.now() - started);
            next();
        }, null, "com.cordova.Accelerometer", "echo", [payload]);
    };
    next();
    return true;
};
)JS";

// Takes a copy, so sorting leaves the caller's order alone. The values must not be empty, since
// size() - 1 would wrap around.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // With 1000 values, p = 0.99 picks index 990; the clamp keeps p = 1 on the last element.
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}
} // namespace

int main(int argc, char *argv[])
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    bench::BenchHome home(QDir::tempPath(), QStringLiteral("bench_webbridge"));
    if (argc > 1 && (qstrcmp(argv[1], "file") == 0 || qstrcmp(argv[1], "file-case") == 0)) {
        QApplication app(argc, argv);
        return runFileCase(argc, argv);
    }
    // Qt requires this before the application object is created.
    QtWebView::initialize();
    QApplication app(argc, argv);
    bench::installQuietLog();
    // Text that is not a number reads as 0 and is raised to 10, so the percentiles have values to
    // work on.
    const int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;

    FakeHttpServer site;
    site.setRoute("GET", QStringLiteral("/page.html"), webtest::html(webtest::bridgePage()));
    site.setDefaultHandler(webtest::localAsset);
    if (!site.start())
        return 1;
    SoftPhoneManager::s_setValue(QStringLiteral("web_port"), site.port());

    EchoPlugin echo;
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("cordova"), Cordova::instance());
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nimport \"qrc:/KvrWebView/\"\n"
                      "KvrWebView { width: 400; height: 300 }",
                      QUrl(QStringLiteral("qrc:/bench/page.qml")));
    std::unique_ptr<QObject> view(component.create());
    if (!view) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view->setProperty("url", site.url(QStringLiteral("/page.html")));
    Sink sink;
    // The sink lives on the stack and has no parent; without this the engine's garbage collector
    // could take ownership and delete it.
    QQmlEngine::setObjectOwnership(&sink, QQmlEngine::CppOwnership);
    const QJSValue callback = engine.evaluate(QStringLiteral("(function (s) { return function (r) { s.take(r); }; })"))
                                  .call({engine.newQObject(&sink)});
    const auto run = [&](const QString &script) {
        const int before = sink.count;
        QMetaObject::invokeMethod(view.get(), "runJavaScript", Q_ARG(QString, script), Q_ARG(QJSValue, callback));
        bench::serveUntil([&] { return sink.count > before; });
        return sink.last;
    };
    QElapsedTimer waited;
    waited.start();
    // A page that has not yet defined `seen` yields 0, so polling goes on until the handshake or
    // the 60 s limit.
    while (run(QStringLiteral("window.seen ? seen.ready : 0")).toInt() < 1) {
        if (waited.elapsed() > 60000) {
            std::fprintf(stderr, "the page did not complete the handshake\n");
            return 1;
        }
    }
    run(QString::fromUtf8(kRunner));

    // About a hundred characters with quotes, a backslash and non-ASCII text.
    const QString payload = QStringLiteral("it's a \"payload\" \\ 数据 ").repeated(5).left(120);
    // Evaluated alone, the literal yields the payload itself, which makes it the whole floor
    // script; it also serves as bridgeRun's argument.
    const QString literal = CPlugin::stringLiteral(payload);

    // The engine's floor: the same payload there and back by runJavaScript.
    std::vector<double> floor;
    for (int i = 0; i < calls; ++i) {
        QElapsedTimer t;
        t.start();
        if (run(literal).toString() != payload)
            return 1;
        floor.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    // Through the bridge, timed in the page.
    run(QStringLiteral("bridgeRun(%1, %2)").arg(calls).arg(literal));
    bench::serveUntil([&] { return run(QStringLiteral("bridgeTimes.length")).toInt() >= calls; });
    // Text that does not parse gives an empty array, which the size check below turns into exit
    // code 1.
    const QJsonArray times =
        QJsonDocument::fromJson(run(QStringLiteral("JSON.stringify(bridgeTimes)")).toString().toUtf8()).array();
    std::vector<double> bridge;
    for (const QJsonValue &value : times)
        bridge.push_back(value.toDouble());
    if (int(bridge.size()) < calls)
        return 1;

    std::printf("%d round trips of a %d-character payload, one view, offscreen (ms)\n", calls, int(payload.size()));
    std::printf("%-34s %9s %9s\n", "", "p50", "p99");
    std::printf("%-34s %9.3f %9.3f\n", "runJavaScript round trip (floor)", percentile(floor, 0.5), percentile(floor, 0.99));
    std::printf("%-34s %9.3f %9.3f\n", "bridge call to echo plug-in", percentile(bridge, 0.5), percentile(bridge, 0.99));
    // This divides percentiles, not paired calls: medians of 3 ms and 1.5 ms print 2.00.
    std::printf("%-34s %9.2f %9.2f\n", "ratio bridge / floor", percentile(bridge, 0.5) / percentile(floor, 0.5),
                percentile(bridge, 0.99) / percentile(floor, 0.99));
    // Destroys the view while the sink, engine and plug-in still exist; by scope order alone the
    // sink would go first.
    view.reset();
    return 0;
}

#include "main.moc"
