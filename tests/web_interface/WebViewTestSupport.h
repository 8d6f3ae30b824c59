#pragma once

// Header only: pages for the bridge's view tests, and reading a view's page from the test.

#include "FakeHttpServer.h"

#include "web_interface/cordova.h"

#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QObject>
#include <QQmlEngine>
#include <QTest>
#include <QVariant>

namespace webtest {

// The bridge test page: it records what reaches it in window.seen and registers its "deviceready"
// listener in DeviceEventRegister, as pages must.
inline QByteArray bridgePage(const QByteArray &title = "Bridge test")
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><p>page</p>"
           R"HTML(<script>
window.seen = { register: [], ready: 0, answers: [], events: [], early: null, sent: [] };
function DeviceEventRegister() {
    seen.register.push(Object.keys(Cordova.plugins).length);
    seen.early = Cordova.exec(function () {}, function () {}, "com.cordova.WebSdk", "call", ["{}"]);
    document.addEventListener("deviceready", function () {
        seen.ready += 1;
        var post = Cordova.post;
        Cordova.post = function (url) {
            seen.sent.push(decodeURIComponent(url.substring(7)));
            post(url);
        };
    }, false);
}
function answer(tag) {
    return function () { seen.answers.push(tag + ":" + Array.prototype.slice.call(arguments).join("|")); };
}
function hold(name, text) {
    return Cordova.exec(answer(name + "-ok"), answer(name + "-err"), "com.cordova.Accelerometer", "hold", [text]);
}
</script></body></html>)HTML";
}

// Serves a file of the local disk at "/local_assets/<absolute path>", as the local web server's
// route does for the bridge's loader.
inline FakeHttpServer::Reply localAsset(const FakeHttpServer::Request &request)
{
    // Names relative to the copy folder, as the module's route reads them.
    const QString name = request.path.mid(int(qstrlen("/local_assets/")));
    if (name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return FakeHttpServer::Reply::withStatus(404);
    QFile file(Cordova::storeDirPath() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return FakeHttpServer::Reply::withStatus(404);
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::withStatus(200, file.readAll());
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/javascript; charset=utf-8")));
    return reply;
}

inline FakeHttpServer::Reply html(const QByteArray &body)
{
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::withStatus(200, body);
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
    return reply;
}

// Receives the result of one script run in a view.
class ScriptResult : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void take(const QVariant &value)
    {
        m_value = value;
        m_done = true;
    }
    QVariant m_value;
    bool m_done = false;
};

// The JSON text of expression as the page of view evaluates it ("exception: ..." when it throws);
// empty when the view did not answer in time.
inline QString evaluate(QQmlEngine *engine, QObject *view, const QString &expression)
{
    ScriptResult result;
    QQmlEngine::setObjectOwnership(&result, QQmlEngine::CppOwnership);
    QJSValue make = engine->evaluate(QStringLiteral("(function (sink) { return function (r) { sink.take(r); }; })"));
    const QJSValue callback = make.call({engine->newQObject(&result)});
    const QString script = QStringLiteral(
        "(function () { try { return JSON.stringify(%1); } catch (e) { return 'exception: ' + e; } })()")
                               .arg(expression);
    QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, script), Q_ARG(QJSValue, callback));
    QTest::qWaitFor([&] { return result.m_done; }, 20000);
    return result.m_value.toString();
}

} // namespace webtest
