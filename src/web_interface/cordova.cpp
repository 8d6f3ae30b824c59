/*
 * Connects web pages with the native plug-ins. At construction the bundled scripts are copied to
 * the data folder and a loader script is built that fetches them through the local web server;
 * getInitJavaScript hands it out and follows changes of the port. After a page load, loadFinished
 * initialises the listed plug-ins and tells the page about each, then that the device is ready.
 * Scripts for the pages leave through execJSIn, which emits javaScriptExecNeeded on this object's
 * own thread.
 */
#include "cordova.h"

#include "cplugin.h"
#include "pluginregistry.h"

#include "customized_version/customizedversion.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"
#include "weborigins.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QXmlStreamReader>

namespace {
const char kScriptsResource[] = ":/pluginjs/";
const char kPluginList[] = ":/xml/plugins.xml";
constexpr int kDefaultWebPort = 8060;
// These three have fixed places in the load order: two at the start, one at the very end.
const QString kFirst = QStringLiteral("cordova.js");
const QString kSecond = QStringLiteral("console.js");
const QString kLast = QStringLiteral("cordova.qt5.js");

// Loads js_to_load one after the other, each once the one before has loaded.
const char kLoaderPreamble[] = R"JS(function loadScript(theOtherScript, callback) {
    var script = document.createElement('script');
    script.async = false;
    script.type = 'text/javascript';
    script.src = theOtherScript;
    script.onload = function () {
        console.log('Done:' + theOtherScript);
        callback();
    };
    (document.documentElement.firstElementChild || document.documentElement).appendChild(script);
}
var js_to_load = [];
var current = 0;
function callback() {
    console.log('callback:' + current + ' of ' + (js_to_load.length - 1));
    if (current < js_to_load.length - 1)
        loadScript(js_to_load[++current], callback);
    else
        console.log('load finshed');
}
)JS";

bool isLoopbackHost(const QString &host)
{
    const QString name = host.toLower();
    return name == QLatin1String("localhost") || name == QLatin1String("::1") || QHostAddress(name).isLoopback();
}

// A path of the relay, however written: decoded, and letter case aside.
bool relayedPath(const QUrl &url)
{
    // A plain prefix test: /TALVIO/x and /talvio2 match, and /%74alvio matches in its decoded
    // form.
    const QString prefix = QStringLiteral("/talvio");
    return url.path(QUrl::FullyDecoded).toLower().startsWith(prefix)
        || url.path(QUrl::FullyEncoded).toLower().startsWith(prefix);
}

int recordedWebPort()
{
    bool ok = false;
    // Text that is no number, 0 and 65536 all fall back to the default port.
    const int port = SoftPhoneManager::s_value(QStringLiteral("web_port"), kDefaultWebPort).toInt(&ok);
    return ok && port > 0 && port < 65536 ? port : kDefaultWebPort;
}
} // namespace

Cordova *Cordova::instance()
{
    static Cordova *bridge = new Cordova;
    return bridge;
}

Cordova::Cordova()
    : QObject(nullptr)
    , m_workingDir(QCoreApplication::applicationDirPath())
{
    // The copies must come first: loadOrder leaves out scripts that have no copy in the folder.
    copyScripts();
    m_loaderPort = recordedWebPort();
    m_initJavaScript = buildLoader(m_loaderPort);
}

QString Cordova::storeDirPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/initJavaScript");
}

// Each copy goes to a temporary file that replaces the old copy only once it is complete: a failed
// copy keeps the one of an earlier run.
void Cordova::copyScripts()
{
    const QString folder = storeDirPath();
    QDir store(folder);
    if (!store.exists()) {
        qDebug() << "storeDirPath" << folder << "not exist,creating...";
        if (!QDir().mkpath(folder))
            qWarning() << "storeDirPath" << folder << " creating failed!!!";
    } else {
        qDebug() << "storeDirPath" << folder << "exist";
    }

    const QStringList entries = QDir(QLatin1String(kScriptsResource)).entryList(QDir::NoFilter, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : entries) {
        const QString destination = folder + QLatin1Char('/') + name;
        QFile resource(QLatin1String(kScriptsResource) + name);
        QSaveFile copy(destination);
        // The first step that fails skips the rest, and commit() is reached only when the number
        // of bytes written equals the resource's size.
        const bool copied = resource.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly)
            && copy.write(resource.readAll()) == resource.size() && copy.commit();
        if (copied)
            qDebug() << "copy...OK" << name << "-->" << destination;
        else
            qCritical() << "ERROR:copy...failed" << name << "-->" << destination;
    }
}

QStringList Cordova::loadOrder() const
{
    const QString folder = storeDirPath();
    // With camera.js, console.js, cordova.js and cordova.qt5.js in the resources, the order
    // becomes cordova.js, console.js, camera.js, cordova.qt5.js.
    QStringList order {kFirst, kSecond};
    const QStringList entries = QDir(QLatin1String(kScriptsResource)).entryList(QDir::NoFilter, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : entries) {
        if (name == kFirst || name == kSecond || name == kLast)
            continue;
        // The loader goes on only from a script's onload, so naming a file that is not there would
        // stop all scripts after it.
        if (QFile::exists(folder + QLatin1Char('/') + name))
            order.append(name);
    }
    order.append(kLast);
    return order;
}

// The copies are named relative to their folder: an address holding the home path would tell any
// site that probes it the account's name. The address the server holds, never "localhost", which
// may name a loopback address of another user's.
QString Cordova::buildLoader(int port) const
{
    QString js = QLatin1String(kLoaderPreamble);
    const QString base = QStringLiteral("http://127.0.0.1:%1/local_assets/").arg(port);
    for (const QString &name : loadOrder()) {
        // Encoded, so that a quote or a blank in a name cannot end the script's string; the route
        // decodes it.
        const QString url = base + QString::fromLatin1(QUrl::toPercentEncoding(name));
        js += QStringLiteral("js_to_load.push('%1');\n").arg(url);
    }
    // Starts with entry 0; callback raises current before each further load, so this line must
    // follow all the pushes.
    js += QStringLiteral("loadScript(js_to_load[current],callback);");
    return js;
}

QString Cordova::getInitJavaScript()
{
    // The port is read afresh on each call. A changed one rebuilds the loader, which also replaces
    // a text given to setInitJavaScript; until then that text stays.
    const int port = recordedWebPort();
    if (port != m_loaderPort) {
        m_loaderPort = port;
        m_initJavaScript = buildLoader(port);
    }
    return m_initJavaScript;
}

void Cordova::setInitJavaScript(const QString &js)
{
    m_initJavaScript = js;
    emit initJavaScriptChanged();
}

bool Cordova::isAllowedPage(const QUrl &url) const
{
    if (url.scheme() == QLatin1String("qrc"))
        return true;
    // The local server relays the voice server's pages there: they are no pages of ours.
    if (isLoopbackHost(url.host()) && relayedPath(url))
        return false;
    // An origin carries no path, so this check cannot tell relayed pages from the server's own;
    // the relay test has to come before it. An address without an origin is refused.
    const QString origin = WebOrigins::originOf(url);
    return !origin.isEmpty() && WebOrigins::isAllowed(origin.toUtf8(), recordedWebPort());
}

QString Cordova::homeAddress() const
{
    // A setting of blanks only is trimmed to nothing and counts as not set, so the profile's
    // address is used.
    const QString configured = CustomizedVersion::installSetting(QStringLiteral("WEB_HOME_URL")).toString().trimmed();
    if (!configured.isEmpty())
        return configured;
    return PhoneSettings::instance()->getDefaultProfileConfig().appServerBaseUrl;
}

QString Cordova::scriptLiteral(const QString &text) const
{
    return CPlugin::stringLiteral(text);
}

void Cordova::setCallingView(QObject *view)
{
    m_callingView = view;
}

QObject *Cordova::callingView() const
{
    // On another thread the noted view says nothing about who is calling, so the answer there is
    // null, and execJS then addresses every view.
    return QThread::currentThread() == thread() ? m_callingView.data() : nullptr;
}

void Cordova::execJSIn(QObject *view, const QString &js)
{
    if (QThread::currentThread() == thread()) {
        emit javaScriptExecNeeded(js, view);
        return;
    }
    // Events of the command API arrive on other threads; the views run scripts on theirs.
    QPointer<QObject> target(view);
    // Noted now, because later the QPointer is null in two cases: no view was given, or the view
    // was destroyed while the call was queued. In the second the script is dropped; without this
    // flag it would go to every view.
    const bool toEveryView = !view;
    QMetaObject::invokeMethod(
        this,
        [this, js, target, toEveryView] {
            if (toEveryView || target)
                emit javaScriptExecNeeded(js, target.data());
        },
        Qt::QueuedConnection);
}

void Cordova::execJS(const QString &js)
{
    execJSIn(callingView(), js);
}

void Cordova::loadFinished(bool)
{
    // Each call walks the whole list again, so a plug-in's init() must bear being repeated. If the
    // list cannot be opened, the page is not told that the device is ready.
    QFile list {QLatin1String(kPluginList)};
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "Error loading plugins config!";
        return;
    }
    QXmlStreamReader xml(&list);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("plugin"))
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (!attributes.hasAttribute(QLatin1String("name")) || !attributes.hasAttribute(QLatin1String("value")))
            continue;
        const QString name = attributes.value(QLatin1String("name")).toString();
        const QString value = attributes.value(QLatin1String("value")).toString();
        // The value attribute is the key a plug-in is registered under; name serves only the log
        // and the signal. An unknown entry is skipped and the rest still load.
        CPlugin *plugin = PluginRegistry::getRegistry()->getPlugin(value);
        if (!plugin) {
            qWarning().noquote() << "ERROR:Unknown Plugin " + name;
            continue;
        }
        // Initialised before it is announced, since the page may call the plug-in as soon as it is
        // enabled.
        plugin->init();
        emit pluginWantsToBeAdded(value, plugin, name);
        execJS(QStringLiteral("Cordova.enablePlugin( ") + CPlugin::stringLiteral(value) + QStringLiteral(" )"));
        qDebug().noquote() << "Added Plugin " + name + " with " + value;
    }
    // A syntax error ends the loop as the end of the list does: plug-ins read before it stay
    // enabled, and the page still gets deviceready.
    if (xml.hasError())
        qWarning() << "Cordova: plug-in list unreadable:" << xml.errorString();
    // Comes last, so that the scripts enabling the plug-ins are sent before the page is told it
    // can start.
    execJS(QStringLiteral("Cordova.deviceready();"));
}
