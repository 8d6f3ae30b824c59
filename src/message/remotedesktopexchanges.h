#pragma once

#include <QDeadlineTimer>
#include <QJsonValue>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>

// What one side of the remote-desktop exchanges remembers, so that nobody but the asked peer can
// answer a request, and only once and in time:
// - the requests sent and not yet answered, by the peer's bare id and the request's kind, each open
//   for the answer window;
// - the projector runs started, so that stopping it on a refusal or a silence never stops a
//   projector that a later request started;
// - the credentials of received be-controlled requests, held back from the chat row and the pages
//   until the user accepts within the answer window.
// Any thread: one lock, held only for the look-up.
class RemoteDesktopExchanges
{
public:
    enum Kind { Control, BeControl };
    enum Answer { Taken, NotOpen, Late };

    // The part before the first "@" (the whole text without one).
    static QString bareId(const QString &address);

    // A request of this kind sent to peer, replacing an older open one; its serial for expire().
    quint64 sent(const QString &peer, Kind kind, quint64 projector, int windowMs);
    // Takes the open request an answer from peer belongs to; its projector run when Taken.
    Answer take(const QString &peer, Kind kind, quint64 *projector = nullptr);
    // Closes the request of that serial when it is still open; its projector run then.
    bool expire(const QString &peer, Kind kind, quint64 serial, quint64 *projector = nullptr);

    // A new projector run; isLastProjector tells whether no later run started since.
    quint64 projectorStarted();
    bool isLastProjector(quint64 run) const;

    // The credentials of a received be-controlled request (undefined when it had none).
    void keepCredentials(const QString &peer, const QJsonValue &password, int windowMs);
    // Takes them, once, within their window.
    bool takeCredentials(const QString &peer, QJsonValue *password);

private:
    struct Open
    {
        QDeadlineTimer deadline;
        quint64 serial = 0;
        quint64 projector = 0;
    };
    struct Kept
    {
        QDeadlineTimer deadline;
        QJsonValue password;
    };
    void dropExpired();

    mutable QMutex m_lock;
    QMap<QPair<QString, int>, Open> m_open;
    QMap<QString, Kept> m_kept;
    quint64 m_serial = 0;
    quint64 m_projectorRun = 0;
};
