#pragma once

#include <QDir>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

// The web-page bridge (QML context property "cordova"). Pages shown in the bridge-enabled views
// (KvrWebView) load the page scripts through a loader script from the local web server's
// "/local_assets", announce themselves by a title, and call plug-ins by titles "kvrd://" + the
// URI-encoded message; the plug-ins answer with scripts.
//
// Only pages of an allowed origin (the local server, the default profile's application server,
// "WEB_ALLOWED_ORIGINS" of the installation file, and "qrc:" pages) take part: a page reached by
// navigation from elsewhere gets no loader and its titles are not read, so it cannot drive the
// plug-ins.
//
// An answer goes to the view that made the call: the views tell the bridge which of them is
// calling while they hand it a handshake or a call, and each script the bridge emits names its
// view (none: every allowed view).
//
// One per process, made on the main thread once the application object exists (its construction
// copies the page scripts to the data location); never deleted.
class Cordova : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString initJavaScript READ getInitJavaScript WRITE setInitJavaScript NOTIFY initJavaScriptChanged)
    Q_PROPERTY(QString mainUrl READ mainUrl CONSTANT)
public:
    static Cordova *instance();

    // The loader for the local web server's port as now recorded ("web_port" of the user settings,
    // 8060 when absent); rebuilt when that port has changed.
    QString getInitJavaScript();
    void setInitJavaScript(const QString &js);

    QString mainUrl() const { return QString(); }
    QString workingDir() const { return m_workingDir.absolutePath(); }
    void setTopLevelEventsReceiver(QObject *receiver) { m_topLevelEventsReceiver = receiver; }
    QObject *topLevelEventsReceiver() const { return m_topLevelEventsReceiver; }

    // Where the page scripts are copied: "<data location>/initJavaScript".
    static QString storeDirPath();
    // The loader for the scripts copied now, fetched from the local web server at port.
    QString buildLoader(int port) const;

    // Whether a page at url may use the bridge: "qrc:" pages and the allowed web origins.
    Q_INVOKABLE bool isAllowedPage(const QUrl &url) const;
    // The home view's address: "WEB_HOME_URL" of the installation file when set, else the default
    // profile's application server. Its origin must be allowed for the page to use the bridge.
    Q_INVOKABLE QString homeAddress() const;
    // text as a script string literal (the views restore titles with it).
    Q_INVOKABLE QString scriptLiteral(const QString &text) const;

    // Set by a view around the handshake and the calls it hands over; null afterwards.
    Q_INVOKABLE void setCallingView(QObject *view);
    // The view whose call is being dispatched; null outside a dispatch or off the main thread.
    QObject *callingView() const;

    // Emits javaScriptExecNeeded on the main thread, in the order of the calls.
    void execJSIn(QObject *view, const QString &js);

public slots:
    // The ready handshake of the calling view's page: every enabled plug-in of the plug-in list
    // is initialised and enabled in the page, then "deviceready" is dispatched.
    void loadFinished(bool ok);
    // Runs js in the calling view, or in every allowed view outside a dispatch.
    void execJS(const QString &js);

signals:
    // js for view's page; a null view means every allowed view.
    void javaScriptExecNeeded(const QString &js, QObject *view);
    void pluginWantsToBeAdded(const QString &pluginName, QObject *pluginObject, const QString &pluginShortName);
    void initJavaScriptChanged();

private:
    Cordova();
    // The copies that stand in the folder now, in the loader's order.
    QStringList loadOrder() const;
    void copyScripts();

    QObject *m_topLevelEventsReceiver = nullptr;
    QDir m_workingDir;
    QString m_initJavaScript;
    int m_loaderPort = -1;
    QPointer<QObject> m_callingView;
};
