#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// The program's side of the two remote-desktop modules: the projector "RemoteDesktop", which shows
// this desktop to a peer, and the viewer "RdRender", which shows a peer's. Their status reports
// arrive through the module host on the modules' own threads and leave here as
// remoteDesktopStaus, emitted on that thread; every RemoteDesktop object re-emits them on its own.
//
// One per process, made by the first RemoteDesktop object or the first command (instance()), never
// deleted. Reports sent before it exists have no handler.
class RemoteDesktopPrivate : public QObject
{
    Q_OBJECT
public:
    static RemoteDesktopPrivate *instance();

    QString projectorName() const { return m_projectorName; }
    QString viewerName() const { return m_viewerName; }

    // The report handler, registered under both module names. in: a QJsonObject*; a null one or a
    // zero inLen is ignored, as are names other than the two modules'.
    void moudeRequstIn(const char *name, void *in, unsigned long inLen, void *out, unsigned long *outLen);

signals:
    void remoteDesktopStaus(QString mod_name, QJsonObject msg);

private:
    RemoteDesktopPrivate();

    const QString m_projectorName;
    const QString m_viewerName;
};
