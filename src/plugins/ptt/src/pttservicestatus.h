#pragma once

#include <QObject>
#include <QString>

// The state of the push-to-talk channel as the pages show it: a code for the icon and a text
// beneath it. The service fills it in when the pages read it, and sends its change signals after it
// announced statusChanged.
class PTTServiceStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PTTStatus status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    enum PTTStatus {
        STATE_NULL = 0,
        STATE_TRING = 1, // connecting
        STATE_READY = 2, // channel call established
        STATE_IDLE = 3, // paused while the user's own call runs
        STATE_ERROR = 4, // disconnected, or the server is out of reach
    };
    Q_ENUM(PTTStatus)

    explicit PTTServiceStatus(QObject *parent = nullptr);

    PTTStatus status() const { return m_status; }
    void setStatus(PTTStatus status);
    QString text() const { return m_text; }
    void setText(const QString &text);

signals:
    void statusChanged();
    void textChanged();

private:
    PTTStatus m_status = STATE_NULL;
    QString m_text;
};
