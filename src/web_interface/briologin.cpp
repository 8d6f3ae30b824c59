/*
 * Holds a single pending request, an id and the view that asked, which brio_login overwrites and
 * dispatchedRecieved uses up.
 */
#include "briologin.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

BrioLogin *BrioLogin::instance()
{
    static BrioLogin *plugin = new BrioLogin;
    return plugin;
}

BrioLogin::BrioLogin()
    : CPlugin(QStringLiteral("com.cordova.BrioLogin"))
{
}

void BrioLogin::brio_login(int scId, int, QVariantMap)
{
    m_scId = scId;
    m_view = callingView();
    m_viewKnown = !m_view.isNull();
}

// Both would only start tasks that do nothing; nothing is started for them.
void BrioLogin::https_login(int scId, int ecId, QVariantMap p_options)
{
    https_loginthread(scId, ecId, p_options);
}

void BrioLogin::https_trans(int scId, int ecId, QVariantMap p_options)
{
    https_transthread(scId, ecId, p_options);
}

void BrioLogin::dispatchedRecieved(QString type, QVariantMap message)
{
    if (type != QLatin1String("BrioLogin.result") || m_scId < 0)
        return;
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact);
    const int id = m_scId;
    // Cleared before the callback, so that a second result, even one delivered while the callback
    // runs, finds -1 and is ignored.
    m_scId = -1;
    // A request that came without a view is still answered, with a null one; a request whose view
    // has been destroyed since gets nothing.
    if (!m_viewKnown || m_view)
        callback(m_view, id, QString::fromUtf8(json), true);
    qDebug() << "BrioLogin::dispatchedRecieved type=" << type << ":" << message.keys();
}
