#pragma once

#include "cplugin.h"

#include <QPointer>
#include <QVariantMap>

// "com.cordova.BrioLogin": a page's web login, which a platform service would complete by
// delivering "BrioLogin.result" to dispatchedRecieved. No such service is connected here, so the
// page's request stays unanswered until something delivers. Only the latest request is answered,
// once. Made at start-up once the bridge exists; never deleted. Main thread only.
class BrioLogin : public CPlugin
{
    Q_OBJECT
public:
    static BrioLogin *instance();

    // "firstLogin" and "login_brio" change nothing here.
    Q_INVOKABLE void brio_login(int scId, int ecId, QVariantMap p_options);
    Q_INVOKABLE void https_login(int scId, int ecId, QVariantMap p_options);
    Q_INVOKABLE void https_trans(int scId, int ecId, QVariantMap p_options);

public slots:
    // The message's members answer the pending request as an object.
    void dispatchedRecieved(QString type, QVariantMap message);
    void https_loginthread(int, int, QVariantMap) { }
    void https_transthread(int, int, QVariantMap) { }

private:
    BrioLogin();

    int m_scId = -1;
    QPointer<QObject> m_view;
    bool m_viewKnown = false;
};
