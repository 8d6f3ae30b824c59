#include "LogCapture.h"
#include "MemoryPeak.h"
#include "ServingWait.h"
#include "TestEnvironment.h"
#include "WebRouteExchange.h"

#include "customized_version/customizedversion.h"
#include "phoneqapplication.h"
#include "pluginmanager/pluginmanager.h"
#include "processipc.h"
#include "sdkapi/sdkinterface.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"
#include "weborigins.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Freed memory is held back a while to catch late uses; a small hold keeps the resident size a
// measure of what the program really keeps.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}
#endif

namespace {

constexpr int kWaitMs = 20000;

// The "-o=" arguments the test's application object gets (QtTest never sees them): an address, one
// whose own query holds "=", and one with nothing after the "=".
const char *const kOpenArguments[] = {"-o=http://first.test/page", "-o=http://a/?x=y", "-o="};

// Where the module's start-up opens pages: recorded instead.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl &url) { opened.append(url.toString()); }
};

// A WebSocket client of the local web server that keeps every text frame it receives.
class Client
{
public:
    explicit Client(int port, const QString &origin = QString(), const QString &path = QStringLiteral("/"))
        : m_socket(origin)
        , m_connected(&m_socket, &QWebSocket::connected)
        , m_gone(&m_socket, &QWebSocket::disconnected)
        , m_frames(&m_socket, &QWebSocket::textMessageReceived)
        , m_errors(&m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error))
    {
        m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path)));
    }

    bool waitConnected() { return !m_connected.isEmpty() || m_connected.wait(kWaitMs); }
    // A refused upgrade ends the socket with an error and never connects it: true once it has
    // ended so, without waiting out a bound for a connection that is not to come.
    bool waitRefused()
    {
        const bool ended = QTest::qWaitFor([&] { return !m_errors.isEmpty() || !m_gone.isEmpty(); }, kWaitMs);
        return ended && m_connected.isEmpty();
    }
    bool waitGone() { return !m_gone.isEmpty() || m_gone.wait(kWaitMs); }
    int count() const { return m_frames.size(); }
    QString frame(int index) const { return m_frames.at(index).first().toString(); }
    QJsonObject object(int index) const { return QJsonDocument::fromJson(frame(index).toUtf8()).object(); }
    // Waits for frame number index (from 0).
    bool waitFor(int index)
    {
        return QTest::qWaitFor([&] { return m_frames.size() > index; }, kWaitMs);
    }
    void send(const QString &text) { m_socket.sendTextMessage(text); }
    void close() { m_socket.close(); }

private:
    QWebSocket m_socket;
    QSignalSpy m_connected;
    QSignalSpy m_gone;
    QSignalSpy m_frames;
    QSignalSpy m_errors;
};

QString echoCommand(const QString &marker, int userData = 5)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject {{QStringLiteral("command"), QStringLiteral("module_echo")},
                                                        {QStringLiteral("user_data"), userData},
                                                        {QStringLiteral("data"),
                                                         QJsonObject {{QStringLiteral("marker"), marker}}}})
                                 .toJson(QJsonDocument::Compact));
}

QString markerOf(const QJsonObject &frame)
{
    return frame.value(QStringLiteral("data")).toObject().value(QStringLiteral("marker")).toString();
}

// Log entries holding both texts (an indented frame is one entry of several lines).
int entriesWith(const QString &a, const QString &b)
{
    std::lock_guard<std::mutex> lock(logcapture::mutex());
    return int(std::count_if(logcapture::lines().cbegin(), logcapture::lines().cend(),
                             [&](const QString &line) { return line.contains(a) && line.contains(b); }));
}

// WebSocket connections the command object holds, by its log.
int openConnections()
{
    return logcapture::count(QStringLiteral("WebCommond::webSoketConnected")) - logcapture::count(QStringLiteral("webSoketClosed:"));
}

bool canConnect(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(2000);
}

QString greeting(int code, const QString &reason)
{
    return QStringLiteral(R"({"code":%1,"command":"app_init","reason":"%2"})").arg(code).arg(reason);
}

} // namespace

class TestWebMod : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    QTcpServer m_holder; // keeps the configured port busy: the server falls back
    UrlRecorder m_urls;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QObject *m_commond = nullptr;

    int port() const { return m_commond->property("port").toInt(); }

    void setInstallSetting(const QString &key, const QVariant &value)
    {
        QSettings install(m_install.path() + QStringLiteral("/installConfig.ini"), QSettings::IniFormat);
        if (value.isValid())
            install.setValue(key, value);
        else
            install.remove(key);
        install.sync();
    }

    static QJsonObject storedReport()
    {
        QFile file(ProcessIpc::reportFilePath());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    void setAppServer(const QString &url)
    {
        ProfileConfig profile = PhoneSettings::instance()->getDefaultProfileConfig();
        profile.appServerBaseUrl = url;
        PhoneSettings::instance()->setDefaultProfileConfig(profile);
    }

    // Status of a GET from a page of origin, and its CORS line.
    int get(const QByteArray &origin, QByteArray *cors = nullptr)
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/no/such/route").arg(port())));
        request.setRawHeader("Origin", origin);
        QNetworkReply *reply = manager.get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!finished.wait(kWaitMs))
            return -1;
        if (cors)
            *cors = reply->rawHeader("Access-Control-Allow-Origin");
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

private slots:
    void initTestCase()
    {
        logcapture::install();
        // Which requests reached a route shows in their lines, which are off unless asked for.
        QLoggingCategory::setFilterRules(QStringLiteral("fonedesk.webserver.requests.debug=true"));
        QVERIFY(m_install.isValid());
        CustomizedVersion::setInstallFolder(m_install.path());
        setInstallSetting(QStringLiteral("WEB_ALLOWED_ORIGINS"), QStringLiteral("http://Listed.test:9000/home"));
        QVERIFY2(m_holder.listen(QHostAddress::LocalHost, 8060), "port 8060 is taken by another program");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "open");
        PhoneSettings::instance();
        setAppServer(QStringLiteral("https://Apps.example.test:8443/base/"));
        SdkInterface::getInstace()->setAppInitStatus(0);

        // The module host loads webmod and the echo module from mods/ beside the test.
        QVERIFY(PluginManager::instance()->pluginExist(QStringLiteral("webserver")));
        QVERIFY(PluginManager::instance()->pluginExist(QStringLiteral("echo")));
        QCOMPARE(logcapture::count(QStringLiteral("[ webserver ]ok name= \"web服务 v2.0\"")), 1);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        PluginManager::instance()->mainApplicationStart(nullptr, m_engine.get());
        m_commond = m_engine->rootContext()->contextProperty(QStringLiteral("webCommond")).value<QObject *>();
        QVERIFY(m_commond);
        // Every test function talks to the server's port, known once it listens.
        QTRY_VERIFY_WITH_TIMEOUT(m_commond->property("started").toBool(), kWaitMs);
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        logcapture::uninstall();
    }

    // The main page's prompt: shown for the asked account, the answer goes back to the command object.
    void accountSwitchingPrompt()
    {
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                          "Window { width: 400; height: 300; WebCommondControl { anchors.fill: parent } }",
                          QUrl::fromLocalFile(QStringLiteral(FD_RESOURCES_DIR "/main.qml")));
        QScopedPointer<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        QSignalSpy answers(m_commond, SIGNAL(accountSwitchingPromptClose(bool)));
        QObject *first = nullptr;
        for (const bool allow : {true, false}) {
            QVERIFY(QMetaObject::invokeMethod(m_commond, "accountSwitchingPromptShow", Q_ARG(QString, QStringLiteral("2001"))));
            // Made with the first request that asks, and kept for the next.
            QObject *prompt = nullptr;
            QTRY_VERIFY((prompt = window->findChild<QObject *>(QStringLiteral("accountSwitchingPrompt")))
                        && prompt->property("opened").toBool());
            if (!first)
                first = prompt;
            QCOMPARE(prompt, first);
            QVERIFY(QMetaObject::invokeMethod(prompt, allow ? "accept" : "reject"));
            QTRY_COMPARE(answers.size(), allow ? 1 : 2);
            QCOMPARE(answers.last().first().toBool(), allow);
        }
    }

    // The library exports its three entry functions and nothing else of its own.
    void exports()
    {
        QLibrary library(PluginManager::modsFolder() + QStringLiteral("/libwebmod.so"));
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        using Create = TavModInterface *(*)();
        auto second = reinterpret_cast<Create>(library.resolve("mod_webserver_create"));
        auto destroy = reinterpret_cast<void (*)(TavModInterface *)>(library.resolve("destroy"));
        QVERIFY(second && destroy && library.resolve("create"));
        TavModInterface *module = second();
        QVERIFY(module);
        QCOMPARE(module->getModConfig().name, std::string("webserver"));
        QCOMPARE(module->getModConfig().flag, false);
        destroy(module);
        destroy(nullptr);
        // The command object's own functions stay inside.
        QVERIFY(!library.resolve("_ZN10WebCommond10getInstaceEv"));
        QVERIFY(!library.resolve("_ZN13BuildinServer5startEv"));
    }

    // The server listens at start-up; with 8060 held it falls back, and the port it really
    // listens on goes everywhere: the property, the report, the settings and the opened pages.
    void startUpReportsTheActualPort()
    {
        QTRY_VERIFY_WITH_TIMEOUT(m_commond->property("started").toBool(), kWaitMs);
        const int actual = port();
        QVERIFY(actual > 0 && actual != 8060);
        QTRY_COMPARE_WITH_TIMEOUT(storedReport().value(QStringLiteral("port")).toInt(), actual, kWaitMs);
        const QJsonObject report = storedReport();
        QCOMPARE(report.value(QStringLiteral("type")).toString(), QStringLiteral("PORT_REPORT"));
        QCOMPARE(report.value(QStringLiteral("success")).toBool(), true);
        QCOMPARE(report.value(QStringLiteral("pid")).toInt(), int(::getpid()));
        QCOMPARE(report.value(QStringLiteral("ppid")).toInt(), int(::getppid()));
        QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("web_port")).toInt(), actual);
        QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("interal_SipAppAddr")).toString(),
                 QStringLiteral("127.0.0.1:%1").arg(actual));
        QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("interal_messageAddr")).toString(),
                 QStringLiteral("http://127.0.0.1:%1/internal_app/").arg(actual));
        // "-o=" alone opens nothing; an address's own query is cut at its "=".
        QCOMPARE(m_urls.opened, (QStringList {QStringLiteral("http://first.test/page?port=%1").arg(actual),
                                              QStringLiteral("http://a/?x?port=%1").arg(actual)}));
        // The pages see the object.
        QQmlComponent component(m_engine.get());
        component.setData("import QtQml 2.15\nQtObject { property int value: webCommond.port; "
                          "property bool up: webCommond.started }",
                          QUrl());
        QScopedPointer<QObject> page(component.create());
        QVERIFY2(page, qPrintable(component.errorString()));
        QCOMPARE(page->property("value").toInt(), actual);
        QCOMPARE(page->property("up").toBool(), true);
    }

    // Background stops the server, foreground listens anew and writes the report and the three
    // values again; started stays true without a second change signal.
    void backgroundAndForeground()
    {
        // The first start's change signal has reached the main thread.
        QCoreApplication::sendPostedEvents(m_commond);
        QSignalSpy startedChanged(m_commond, SIGNAL(startedChanged()));
        QFile::remove(ProcessIpc::reportFilePath());
        SoftPhoneManager::s_setValue(QStringLiteral("web_port"), 0);
        SoftPhoneManager::s_setValue(QStringLiteral("interal_SipAppAddr"), QString());
        const int before = port();

        PluginManager::instance()->appWasSentTobackground();
        QTRY_VERIFY_WITH_TIMEOUT(!canConnect(before), kWaitMs);
        PluginManager::instance()->resumeToForeground();
        QTRY_VERIFY_WITH_TIMEOUT(storedReport().value(QStringLiteral("port")).toInt() > 0, kWaitMs);
        const int after = storedReport().value(QStringLiteral("port")).toInt();
        QTRY_COMPARE_WITH_TIMEOUT(port(), after, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(SoftPhoneManager::s_value(QStringLiteral("web_port")).toInt(), after, kWaitMs);
        QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("interal_SipAppAddr")).toString(),
                 QStringLiteral("127.0.0.1:%1").arg(after));
        Client client(after);
        QVERIFY(client.waitConnected());
        QCOMPARE(m_commond->property("started").toBool(), true);
        QCOMPARE(startedChanged.size(), 0);
    }

    // One table in one function: the server's threads log at any time, and QtTest's logger must
    // not meet them while it switches data rows.
    void allowedOrigins()
    {
        struct Case
        {
            const char *origin; // "%1" stands for the actual port
            bool allowed;
        };
        const Case cases[] {
            {"http://127.0.0.1:%1", true},        // own
            {"http://localhost:%1", true},        // own
            {"http://[::1]:%1", true},            // own
            {"http://127.0.0.1:8060", false},     // own name at the configured port
            {"http://localhost", false},          // own name without a port
            {"https://apps.example.test:8443", true},  // the application server
            {"http://apps.example.test:8443", false},  // the same over http
            {"http://first.test", true},          // a "-o=" address
            {"http://a", true},                   // a "-o=" address cut at its "="
            {"http://listed.test:9000", true},    // listed
            {"http://listed.test", false},        // listed host, other port
            {"null", false},                      // not listed
            {"https://foreign.test", false},
            {"", false},
        };
        for (const Case &c : cases) {
            QString origin = QString::fromLatin1(c.origin);
            if (origin.contains(QLatin1String("%1")))
                origin = origin.arg(port());
            QVERIFY2(WebOrigins::isAllowed(origin.toUtf8(), port()) == c.allowed, c.origin);
        }
    }

    // How a browser writes a page's origin: lower case, IPv6 hosts in brackets, the scheme's own
    // port left out, international names encoded.
    void originOfAPage()
    {
        const std::pair<const char *, const char *> cases[] {
            {"HTTP://Apps.Example.test:8443/base/", "http://apps.example.test:8443"},
            {"http://[::1]:80/page", "http://[::1]"},
            {"https://[FE80::1]:8443/", "https://[fe80::1]:8443"},
            {"wss://h.test:443/", "wss://h.test"},
            {"http://bücher.test/", "http://xn--bcher-kva.test"},
            {"file:///tmp/page.html", ""},
            {"no scheme", ""},
        };
        for (const auto &c : cases)
            QVERIFY2(WebOrigins::originOf(QUrl(QString::fromUtf8(c.first))) == QLatin1String(c.second), c.first);
    }

    // The server keeps the list and rebuilds it at each profile change, reading the installation's
    // list again with it: a change applies at once, through the server's own checks.
    void originChangesApplyAtOnce()
    {
        QTRY_VERIFY_WITH_TIMEOUT(port() > 0, kWaitMs);
        QByteArray cors;
        QCOMPARE(get("https://apps.example.test:8443", &cors), 200);
        QCOMPARE(cors, QByteArray("https://apps.example.test:8443"));
        QCOMPARE(get("null"), 403);
        QCOMPARE(get("https://foreign.test"), 403);

        // The installation file is not read for each request. "null", the origin of any site's
        // sandboxed frames, is never allowed, listed or not; listing it is logged, once.
        setInstallSetting(QStringLiteral("WEB_ALLOWED_ORIGINS"), QStringLiteral("http://listed.test:9000, null"));
        QCOMPARE(get("null"), 403);
        QVERIFY(!WebOrigins::isAllowed("null", port()));
        QVERIFY(!WebOrigins::isAllowed("null", port()));
        QCOMPARE(logcapture::count(QStringLiteral("lists \"null\"")), 1);

        // A profile stored on another thread reaches the list too.
        std::thread([this] { setAppServer(QStringLiteral("http://other.example.test/")); }).join();
        QTRY_COMPARE_WITH_TIMEOUT(get("https://apps.example.test:8443"), 403, kWaitMs);
        QCOMPARE(get("http://other.example.test", &cors), 200);
        QCOMPARE(cors, QByteArray("http://other.example.test"));
        QCOMPARE(get("null"), 403);
        QVERIFY(WebOrigins::isAllowed("http://listed.test:9000", port()));

        // A WebSocket from a foreign page is refused at the upgrade.
        Client foreign(port(), QStringLiteral("https://foreign.test"));
        QVERIFY(foreign.waitRefused());
        setInstallSetting(QStringLiteral("WEB_ALLOWED_ORIGINS"), QStringLiteral("http://listed.test:9000"));
        setAppServer(QStringLiteral("https://apps.example.test:8443/base/"));
        QCOMPARE(get("null"), 403);
    }

    // Any path that no route takes gets the not-found reply.
    void unknownPathIsNotFound()
    {
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/nothing").arg(port()))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object(),
                 (QJsonObject {{QStringLiteral("code"), 404},
                               {QStringLiteral("reason"), QStringLiteral("url error")},
                               {QStringLiteral("result"), QStringLiteral("not found")}}));
        QCOMPARE(logcapture::count(QStringLiteral("webRequestRecieved: /nothing")), 1);
        delete reply;
    }

    // A client is greeted with the start-up state; every client hears every event, whoever caused it.
    void greetingAndBroadcast()
    {
        QTRY_COMPARE_WITH_TIMEOUT(openConnections(), 0, kWaitMs);
        SdkInterface::getInstace()->setAppInitStatus(0);
        Client first(port(), QString(), QStringLiteral("/any/path"));
        QVERIFY(first.waitConnected());
        QVERIFY(first.waitFor(0));
        QCOMPARE(first.frame(0), greeting(0, QStringLiteral("SDK 正在初始化")));

        // The start-up's end is an event too.
        SdkInterface::getInstace()->setAppInitStatus(200);
        QVERIFY(first.waitFor(1));
        QCOMPARE(first.frame(1), greeting(200, QStringLiteral("SDK 初始化成功")));
        Client second(port());
        QVERIFY(second.waitConnected());
        QVERIFY(second.waitFor(0));
        QCOMPARE(second.frame(0), greeting(200, QStringLiteral("SDK 初始化成功")));

        // The echo module's report of a command that only the first sent reaches both.
        first.send(echoCommand(QStringLiteral("m1")));
        QVERIFY(first.waitFor(2));
        QVERIFY(second.waitFor(1));
        for (const QJsonObject &frame : {first.object(2), second.object(1)}) {
            QCOMPARE(markerOf(frame), QStringLiteral("m1"));
            QCOMPARE(frame.value(QStringLiteral("user_data")).toInt(), 5);
        }
        // Logged once, however many clients it goes to.
        QCOMPARE(entriesWith(QStringLiteral("WebCommond::stateInfo:"), QStringLiteral("\"m1\"")), 1);

        // Texts that are no command, or that the check refuses, give no frame and store nothing.
        const int registers = logcapture::count(QStringLiteral("register ..."));
        const int refused = logcapture::count(QStringLiteral("WebSocket frame of"));
        const int dropped = logcapture::count(QStringLiteral("SdkInterface::requestRecieved: command of"));
        first.send(QStringLiteral("{}"));
        first.send(QStringLiteral("this is not JSON"));
        first.send(QStringLiteral("[{\"command\":\"module_echo\"}]"));
        first.send(QStringLiteral(R"({"command":"register","data":{"userid":"u1"},"data":{"pwd":"p-77"}})"));
        first.send(QStringLiteral("{\"command\":\"module_echo\",\"data\":{\"marker\":\"m2\"}}\0trailing"));
        QVERIFY(first.waitFor(3));
        QCOMPARE(markerOf(first.object(3)), QStringLiteral("m2"));
        QVERIFY(second.waitFor(2));
        QCOMPARE(logcapture::count(QStringLiteral("WebSocket frame of")), refused + 3);
        QCOMPARE(logcapture::count(QStringLiteral("bytes refused: ")), refused + 2);
        QCOMPARE(logcapture::count(QStringLiteral("bytes is no JSON object")), 1);
        // The frame is checked once, where it arrives; the command API gets the object itself.
        QCOMPARE(logcapture::count(QStringLiteral("SdkInterface::requestRecieved: command of")), dropped);
        QCOMPARE(logcapture::count(QStringLiteral("register ...")), registers);
        QCOMPARE(logcapture::count(QStringLiteral("p-77")), 0);

        // A closed client is no longer sent to; the other still hears everything.
        second.close();
        QVERIFY(second.waitGone());
        QTRY_COMPARE_WITH_TIMEOUT(openConnections(), 1, kWaitMs);
        first.send(echoCommand(QStringLiteral("m3")));
        QVERIFY(first.waitFor(4));
        QCOMPARE(markerOf(first.object(4)), QStringLiteral("m3"));
        QCOMPARE(second.count(), 3);
        QCOMPARE(entriesWith(QStringLiteral("WebCommond::stateInfo:"), QStringLiteral("\"m3\"")), 1);
    }

    void longEventLoggedByItsStart_data()
    {
        QTest::addColumn<int>("secretAt"); // where the secret's value begins in the event's text
        QTest::newRow("secret within the start") << 120;
        QTest::newRow("secret across the cut") << 295;
        QTest::newRow("secret past the start") << 3000;
    }

    // An event of kilobytes leaves whole, and the log shows its start and its size; a secret is
    // masked wherever the cut falls.
    void longEventLoggedByItsStart()
    {
        QFETCH(int, secretAt);
        Client client(port());
        QVERIFY(client.waitConnected());
        QVERIFY(client.waitFor(0));
        const QString marker = QStringLiteral("long-%1").arg(secretAt);
        const QString secret = QStringLiteral("p-secret-9");
        const auto eventWith = [&](int padding) {
            return QJsonObject {{QStringLiteral("a"), marker},
                                {QStringLiteral("b"), QString(padding, QLatin1Char('x'))},
                                {QStringLiteral("pwd"), secret},
                                {QStringLiteral("z"), QString(8000, QLatin1Char('y'))}};
        };
        const auto textOf = [](const QJsonObject &object) {
            return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
        };
        const int padding = secretAt - textOf(eventWith(0)).indexOf(secret);
        const QJsonObject event = eventWith(padding);
        QCOMPARE(textOf(event).indexOf(secret), secretAt);

        emit SdkInterface::getInstace()->eventNotify(event);
        QVERIFY(client.waitFor(1));
        QCOMPARE(client.object(1), event);
        QStringList logged;
        {
            std::lock_guard<std::mutex> lock(logcapture::mutex());
            for (const QString &line : logcapture::lines())
                if (line.contains(QStringLiteral("WebCommond::stateInfo:")) && line.contains(marker))
                    logged << line;
        }
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().size() < 500, qPrintable(logged.first()));
        QVERIFY(logged.first().contains(QStringLiteral("(%1 bytes)").arg(textOf(event).toUtf8().size())));
        QVERIFY2(!logged.first().contains(secret.left(4)), qPrintable(logged.first()));
        client.close();
        QVERIFY(client.waitGone());
    }

    // Clients that never read: each is closed once its unsent frames pass the bound, the program's
    // memory stays where it was, and a client that reads hears every event meanwhile.
    void nonReadingClientsBounded()
    {
        QTRY_COMPARE_WITH_TIMEOUT(openConnections(), 0, kWaitMs);
        boost::asio::io_context io;
        std::vector<std::unique_ptr<boost::beast::websocket::stream<boost::asio::ip::tcp::socket>>> silent;
        for (int i = 0; i < 3; ++i) {
            silent.push_back(std::make_unique<boost::beast::websocket::stream<boost::asio::ip::tcp::socket>>(io));
            auto &socket = silent.back()->next_layer();
            socket.open(boost::asio::ip::tcp::v4());
            socket.set_option(boost::asio::socket_base::receive_buffer_size(4096));
            socket.connect({boost::asio::ip::make_address("127.0.0.1"), quint16(port())});
            silent.back()->handshake("127.0.0.1", "/");
        }
        // A client that reads, and keeps no more than the count and the last frame.
        QWebSocket reader;
        int received = 0;
        QString last;
        connect(&reader, &QWebSocket::textMessageReceived, &reader, [&](const QString &frame) {
            ++received;
            last = frame;
        });
        reader.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port())));
        QTRY_COMPARE_WITH_TIMEOUT(received, 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(openConnections(), 4, kWaitMs);

        // Each event is big and would otherwise be logged whole, by the test's capture too.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\nfonedesk.webserver.debug=false"));
        const QString big(400 * 1024, QLatin1Char('x'));
        // Round trips of one such event before the figure is taken: what one costs is not growth.
        for (int i = 0; i < 3; ++i) {
            reader.sendTextMessage(echoCommand(big));
            QTRY_COMPARE_WITH_TIMEOUT(received, 2 + i, kWaitMs);
        }
        const qint64 before = MemoryPeak::residentKiB();
        const int events = 100;
        for (int i = 0; i < events; ++i) {
            reader.sendTextMessage(echoCommand(big + QString::number(i)));
            // At most a few on the way, as a client that waits for its answers sends them.
            QVERIFY(servingwait::until([&] { return received >= 4 + i - 3; }, kWaitMs));
        }
        QVERIFY(servingwait::until([&] { return received >= 4 + events; }, kWaitMs));
        QCOMPARE(received, 4 + events);
        const qint64 grown = MemoryPeak::residentKiB() - before;
        QLoggingCategory::setFilterRules(QStringLiteral("fonedesk.webserver.requests.debug=true"));
        QVERIFY(markerOf(QJsonDocument::fromJson(last.toUtf8()).object()).startsWith(big));
        QTRY_COMPARE_WITH_TIMEOUT(logcapture::count(QStringLiteral("bytes of frames unread")), 3, kWaitMs);
        // The sanitizer's allocator keeps about 100 MB of the events' passing copies; without the
        // bound the three clients' queues would hold 120 MB more.
        QVERIFY2(grown < 150 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(grown)));
        // (The silent clients' closes were not logged while debug lines were off: no count here.)
        reader.close();
    }

    // Secrets in frames never reach the log.
    void framesAreLoggedMasked()
    {
        Client client(port());
        QVERIFY(client.waitConnected());
        QVERIFY(client.waitFor(0));
        client.send(QStringLiteral(R"({"command":"module_none","data":{"pwd":"hunter-2"}})"));
        QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(QStringLiteral("webSoketMessageRecieved : ...")) > 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(QStringLiteral("module_none")) > 0, kWaitMs);
        QCOMPARE(logcapture::count(QStringLiteral("hunter-2")), 0);
    }

    // The document-label form protocol as local programs post it: each method on a labelled, an
    // unlabelled and a missing file. One table in one function, as above.
    void encryptionRoute()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray content("a document that gets a label");
        const QString labelled = folder.filePath(QStringLiteral("labelled.txt"));
        const QString plain = folder.filePath(QStringLiteral("plain.txt"));
        const QString missing = folder.filePath(QStringLiteral("missing.txt"));
        for (const QString &name : {labelled, plain}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }
        const auto post = [this](const QByteArray &form, const QByteArray &type) {
            Exchange exchange(port(), "/encryption", "POST", form, type);
            if (!exchange.wait())
                qWarning() << "no answer to" << form;
            return exchange.body();
        };
        const auto ask = [&](const char *method, const QString &file, const QByteArray &more = QByteArray(),
                             const QByteArray &type = "application/x-www-form-urlencoded") {
            return post("method=" + QByteArray(method) + "&fileName=" + QUrl::toPercentEncoding(file) + more, type);
        };
        const auto reply = [](int result, const char *reason) {
            return "{\"Result\":" + QByteArray::number(result) + ",\"reason\":\"" + QByteArray(reason) + "\"}";
        };
        const char notLabelled[] = "可能这不是一个密标文件";

        // Labelled with level 3; asked again, the file already has level 3 and stays as it is.
        QCOMPARE(ask("SL_BindFileLabel", labelled, "&level=3&fromId=u%201"), reply(1, "ok"));
        QFile file(labelled);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        file.close();
        QCOMPARE(stored.left(4), QByteArray("d\x03\x01\x01"));
        QCOMPARE(ask("SL_BindFileLabel", labelled, "&level=3&fromId=u%201"), reply(3, "ok"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), stored);
        file.close();

        struct Case
        {
            const char *method;
            QString file;
            QByteArray reply;
        };
        const QByteArray noInfo = "{\"Result\":0,\"info\":{},\"reason\":\"ok\"}";
        const Case cases[] {
            {"SL_GetFileLevel", labelled, reply(3, "ok")},
            {"SL_GetFileLevel", plain, reply(0, "ok")},
            {"SL_GetFileLevel", missing, reply(-1, notLabelled)},
            {"SL_IsLabelledFile", labelled, reply(1, "ok")},
            {"SL_IsLabelledFile", plain, reply(0, "ok")},
            {"SL_IsLabelledFile", missing, reply(-1, "失败,确定它是一个正确的路径？")},
            {"SL_GetFileStatus", labelled, reply(1, "ok")},
            {"SL_GetFileStatus", plain, reply(-1, notLabelled)},
            {"SL_GetFileStatus", missing, reply(-1, notLabelled)},
            {"getEnFileInfo", plain, noInfo},
            {"getEnFileInfo", missing, "{\"Result\":-1,\"info\":{},\"reason\":\"失败\"}"},
            {"SL_RemoveFileLabel", plain, reply(0, "ok")},
            {"SL_RemoveFileLabel", missing, reply(-1, "失败")},
            {"SL_BindFileLabel", missing, reply(-1, "失败")},
            {"sl_getfilelevel", labelled, reply(-1, "error")},
            {"SL_GETFILELEVEL", labelled, reply(-1, "error")},
            {"", labelled, reply(-1, "error")},
        };
        for (const Case &c : cases)
            QVERIFY2(ask(c.method, c.file) == c.reply, qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(c.method), c.file)));
        QCOMPARE(post("fileName=" + QUrl::toPercentEncoding(labelled), "application/x-www-form-urlencoded"), reply(-1, "error"));

        // The header as an object, members in the protocol's order.
        const QByteArray info = ask("getEnFileInfo", labelled);
        QVERIFY2(info.startsWith("{\"Result\":1,\"info\":{") && info.endsWith(",\"reason\":\"ok\"}"), info.constData());
        const QJsonObject header = QJsonDocument::fromJson(info).object().value(QStringLiteral("info")).toObject();
        QCOMPARE(header.value(QStringLiteral("level")).toInt(), 3);
        QCOMPARE(header.value(QStringLiteral("enFilePeo")).toString(), QStringLiteral("u 1"));
        QCOMPARE(header.value(QStringLiteral("chunkCount")).toInt(), 1);

        // Asked by query string too; then the label comes off and the content is back.
        QCOMPARE(askRoute(port(), "/encryption?method=SL_IsLabelledFile&fileName=" + QUrl::toPercentEncoding(labelled)),
                 reply(1, "ok"));
        QCOMPARE(ask("SL_RemoveFileLabel", labelled), reply(1, "ok"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        file.close();

        // A name with "&", "+", "%" and a blank, form-encoded, arrives whole, also in a body
        // labelled as JSON, as the program's label client sends it.
        const QString odd = folder.filePath(QStringLiteral("a&b+c%20d e.txt"));
        QFile oddFile(odd);
        QVERIFY(oddFile.open(QIODevice::WriteOnly) && oddFile.write(content) == content.size());
        oddFile.close();
        for (const QByteArray type : {QByteArray("application/x-www-form-urlencoded"), QByteArray("application/json")}) {
            QCOMPARE(ask("SL_BindFileLabel", odd, "&level=2", type), reply(1, "ok"));
            QCOMPARE(ask("SL_GetFileLevel", odd, QByteArray(), type), reply(2, "ok"));
            QCOMPARE(ask("SL_RemoveFileLabel", odd, QByteArray(), type), reply(1, "ok"));
            QVERIFY(oddFile.open(QIODevice::ReadOnly));
            QCOMPARE(oddFile.readAll(), content);
            oddFile.close();
        }
        QCOMPARE(logcapture::count(QStringLiteral("encryption fileName: ") + odd), 6);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }

    // Connections open and close on many threads while commands on others broadcast.
    void connectsClosesAndBroadcastsAtOnce()
    {
        namespace beast = boost::beast;
        constexpr int kClients = 6;
        constexpr int kRounds = 15;
        constexpr int kSenders = 3;
        const int serverPort = port();
        std::atomic<int> greeted {0};
        std::atomic<bool> done {false};
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; ++i) {
            threads.emplace_back([&] {
                for (int round = 0; round < kRounds; ++round) {
                    boost::asio::io_context io;
                    beast::websocket::stream<boost::asio::ip::tcp::socket> ws(io);
                    boost::system::error_code ec;
                    ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"),
                                             static_cast<unsigned short>(serverPort)},
                                            ec);
                    if (!ec)
                        ws.handshake("127.0.0.1", "/", ec);
                    beast::flat_buffer buffer;
                    if (!ec)
                        ws.read(buffer, ec);
                    if (!ec && beast::buffers_to_string(buffer.data()).find("app_init") != std::string::npos)
                        ++greeted;
                    ws.close(beast::websocket::close_code::normal, ec);
                }
            });
        }
        for (int i = 0; i < kSenders; ++i) {
            threads.emplace_back([&, i] {
                int n = 0;
                while (!done.load() && n < 300) {
                    QJsonObject command {{QStringLiteral("command"), QStringLiteral("module_echo")},
                                         {QStringLiteral("data"), QJsonObject {{QStringLiteral("marker"),
                                                                                QStringLiteral("t%1-%2").arg(i).arg(++n)}}}};
                    SdkInterface::getInstace()->requestRecieved(command, static_cast<SdkInterface::ResponseListener *>(nullptr));
                }
            });
        }
        for (int i = 0; i < kClients; ++i)
            threads[size_t(i)].join();
        done = true;
        for (size_t i = kClients; i < threads.size(); ++i)
            threads[i].join();
        QCOMPARE(greeted.load(), kClients * kRounds);

        // Afterwards a new client hears the next event.
        Client client(port());
        QVERIFY(client.waitConnected());
        QVERIFY(client.waitFor(0));
        client.send(echoCommand(QStringLiteral("after")));
        QTRY_VERIFY_WITH_TIMEOUT(client.count() > 1 && markerOf(client.object(client.count() - 1)) == QStringLiteral("after"),
                                 kWaitMs);
    }

    // Last: a signed-in status leaves the session's profile behind, which the origin checks read.
    // A yes that reaches no waiting sign-in signs nobody out: the prompt closes once the only
    // sign-in it asked for has given up, and a yes for an account no longer asked about is
    // nobody's. The page's sign-in here only counts what it is asked to do.
    void lateYesSignsNobodyOut_data()
    {
        QTest::addColumn<bool>("givesUp");
        QTest::newRow("sign-in gave up") << true;
        QTest::newRow("account no longer asked about") << false;
    }

    void lateYesSignsNobodyOut()
    {
        QFETCH(bool, givesUp);
        setInstallSetting(QStringLiteral("WEB_PROMPT_WAIT_SECONDS"), givesUp ? 1 : 3600);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                          "Window {\n"
                          "    width: 400; height: 300\n"
                          "    property alias control: control\n"
                          "    QtObject {\n"
                          "        id: signIn\n"
                          "        objectName: \"signInStandIn\"\n"
                          "        property int logouts: 0\n"
                          "        property int logins: 0\n"
                          "        function logout() { logouts++ }\n"
                          "        function login() { logins++ }\n"
                          "    }\n"
                          "    WebCommondControl { id: control; anchors.fill: parent; signIn: signIn }\n"
                          "}",
                          QUrl::fromLocalFile(QStringLiteral(FD_RESOURCES_DIR "/main.qml")));
        QScopedPointer<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        QObject *signIn = window->findChild<QObject *>(QStringLiteral("signInStandIn"));
        QVERIFY(signIn);
        // Signed in as somebody other than the account asked for.
        QVERIFY(SoftPhoneManager::instance()->getPhone() != QLatin1String("2002"));
        const SoftPhoneManager::LoginStatu statusBefore = SoftPhoneManager::instance()->getLoginStatu();
        const auto restore = qScopeGuard([&] {
            setInstallSetting(QStringLiteral("WEB_PROMPT_WAIT_SECONDS"), QVariant());
            SoftPhoneManager::instance()->setLoginStatu(statusBefore);
        });
        SoftPhoneManager::instance()->setLoginStatu(SoftPhoneManager::LoginSuccessStatu);

        Exchange exchange(port(),
                          "/appLogin?userId=" + QByteArray("2002").toBase64() + "&pwd=" + QByteArray("pw").toBase64());
        QObject *prompt = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((prompt = window->findChild<QObject *>(QStringLiteral("accountSwitchingPrompt")))
                                     && prompt->property("opened").toBool(),
                                 kWaitMs);
        QCOMPARE(prompt->property("userId").toString(), QStringLiteral("2002"));
        if (givesUp) {
            QVERIFY(exchange.wait(kWaitMs));
            QCOMPARE(exchange.json().value(QStringLiteral("errorSring")).toString(),
                     QStringLiteral("account switching prompt not answered;"));
            QTRY_VERIFY_WITH_TIMEOUT(!prompt->property("visible").toBool(), kWaitMs);
        } else {
            // The prompt still shows an account the command object no longer asks about.
            prompt->setProperty("userId", QStringLiteral("2003"));
        }
        // The user's yes, as it leaves the prompt at that moment.
        QVERIFY(QMetaObject::invokeMethod(prompt, "accept"));
        QCoreApplication::processEvents();
        QCOMPARE(signIn->property("logouts").toInt(), 0);
        QCOMPARE(SoftPhoneManager::instance()->getLoginStatu(), SoftPhoneManager::LoginSuccessStatu);
        if (!givesUp) {
            // The sign-in asked for still waits, and takes the answer meant for it.
            QVERIFY(!exchange.finished());
            QVERIFY(QMetaObject::invokeMethod(m_commond, "closeAccountSwitchingPromptPage", Q_ARG(bool, false),
                                              Q_ARG(QString, QStringLiteral("2002"))));
            QVERIFY(exchange.wait(kWaitMs));
            QCOMPARE(exchange.json().value(QStringLiteral("code")).toInt(), 601);
        }
        QCOMPARE(signIn->property("logins").toInt(), 0);
    }
};

int main(int argc, char *argv[])
{
    TestEnvironment environment;
    std::vector<char *> arguments(argv, argv + argc);
    for (const char *argument : kOpenArguments)
        arguments.push_back(const_cast<char *>(argument));
    int applicationArgc = int(arguments.size());
    arguments.push_back(nullptr);
    PhoneQApplication app(applicationArgc, arguments.data());
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestWebMod test;
    QTEST_SET_MAIN_SOURCE_PATH
    return testlog::exec(&test, argc, argv);
}

#include "tst_webmod.moc"
