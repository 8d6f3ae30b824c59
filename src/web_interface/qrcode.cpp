/*
 * Runs a scan by switching QML objects found by name below the root object. getCode records who
 * asked, loads the scanner page, connects to its signal and hides the web view; scanedTextOK
 * undoes this and answers. A success id of -1 means that no request is pending.
 */
#include "qrcode.h"

#include <QDebug>
#include <QVariant>

const char QrCode::kScannerPage[] = "qrc:/qrcode/QRCoder.qml";

namespace {
const char kLoaderMissing[] = "Error:no object named 'loader' found in qml:";
const char kViewMissing[] = "Error:no object named 'webView' found in qml:";
} // namespace

QrCode *QrCode::instance(QObject *root)
{
    static QrCode *plugin = nullptr;
    // A null root leaves the pointer null, so a later call can still make the plug-in; once made,
    // the root of later calls is ignored.
    if (!plugin && root)
        plugin = new QrCode(root);
    return plugin;
}

QrCode::QrCode(QObject *root)
    : CPlugin(QStringLiteral("com.cordova.QrCode"))
    , m_root(root)
{
}

QObject *QrCode::child(const char *name) const
{
    return m_root ? m_root->findChild<QObject *>(QLatin1String(name)) : nullptr;
}

bool QrCode::setOn(const char *name, const char *property, const QVariant &value, const char *missing) const
{
    QObject *object = child(name);
    if (!object) {
        qCritical() << missing;
        return false;
    }
    object->setProperty(property, value);
    return true;
}

void QrCode::getCode(int scId, int ecId, QVariantMap)
{
    // A second call before the scan ends takes the answer over; the first gets none.
    m_scId = scId;
    m_ecId = ecId;
    m_view = callingView();
    // Tells "no view was known" from "the view has since been destroyed", as m_view is null in
    // both cases.
    m_viewKnown = !m_view.isNull();
    // The page must be loaded before the lookup below, since the scanner object comes with it.
    setOn("QRCode_loader", "source", QString::fromLatin1(kScannerPage), kLoaderMissing);
    if (QObject *scanner = child("QML_QRcoder")) {
        // Once per scanner object, however often pages ask.
        connect(scanner, SIGNAL(scanedTextOK(QString)), this, SLOT(scanedTextOK(QString)), Qt::UniqueConnection);
    } else {
        qWarning() << "QrCode: no scanner object QML_QRcoder, the scan cannot complete";
    }
    setOn("webView", "visible", false, kViewMissing);
}

void QrCode::scanedTextOK(QString scanedCode)
{
    // The screen is restored before the pending check, so text arriving without a request still
    // closes the scanner.
    setOn("webView", "visible", true, kViewMissing);
    qDebug() << "scanedCode=" << scanedCode;
    setOn("QRCode_loader", "source", QString(), kLoaderMissing);
    qDebug() << "callbackArguments qtcode= " << scanedCode;
    if (m_scId < 0)
        return;
    // Cleared before the callback, so a repeated signal finds nothing pending and a getCode made
    // during the callback keeps its ids.
    const int id = m_scId;
    m_scId = m_ecId = -1;
    // The view that asked; when it has gone, nobody is waiting.
    if (m_viewKnown && !m_view)
        return;
    callback(m_view, id, scanedCode, false);
}
