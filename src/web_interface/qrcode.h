#pragma once

#include "cplugin.h"

#include <QPointer>
#include <QVariantMap>

// "com.cordova.QrCode": a page asks for a QR code; the main page's web view ("webView") gives way
// to the scanner page, loaded by "QRCode_loader", whose root "QML_QRcoder" reports the scanned
// text by scanedTextOK(QString); the text answers the latest call, in the view that made it.
// Made once the main page's root object exists; never deleted. Main thread only.
class QrCode : public CPlugin
{
    Q_OBJECT
public:
    static const char kScannerPage[];

    // Makes the plug-in on the first call with a root; a null root only returns it (null before).
    static QrCode *instance(QObject *root);

    Q_INVOKABLE void getCode(int scId, int ecId, QVariantMap p_options);

public slots:
    void scanedTextOK(QString scanedCode);

private:
    explicit QrCode(QObject *root);
    QObject *child(const char *name) const;
    // Sets property of the named object, or logs its absence as critical.
    bool setOn(const char *name, const char *property, const QVariant &value, const char *missing) const;

    QPointer<QObject> m_root;
    int m_scId = -1;
    int m_ecId = -1;
    QPointer<QObject> m_view;
    bool m_viewKnown = false;
};
