#pragma once

#include "tv/uploadprogress.h"

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// Reads and changes the user's call-forwarding rules on the server for the forwarding settings
// pages, and sends short texts to the TV. The reply to a query is also kept in "transfer.ini",
// where incoming calls look up where to forward.
class HttpTransferCall : public UploadProgress
{
    Q_OBJECT
    // The last answer's HTTP status (0: no answer) and reason phrase, and the server asked, for
    // the pages to say what went wrong; set before requestFinished.
    Q_PROPERTY(int lastStatus READ lastStatus NOTIFY lastAnswerChanged)
    Q_PROPERTY(QString lastReason READ lastReason NOTIFY lastAnswerChanged)
    Q_PROPERTY(QString lastServer READ lastServer NOTIFY lastAnswerChanged)
public:
    explicit HttpTransferCall(QObject *parent = nullptr);

    // A number without "@" is completed with the user's SIP domain.
    Q_INVOKABLE void HttpTransferCallQuery(QString sipnum);
    Q_INVOKABLE void HttpTransferCallActiveAll(QString sipnum, bool active);
    Q_INVOKABLE void httpTransferCallActiveOne(int id, QString phonenum, bool active);
    Q_INVOKABLE void sendSmstoTV(QString canum, QString wexnum, QString content);

    // The base of every forwarding address, fixed when the object is made.
    QString baseUri() const { return m_baseUri; }

    int lastStatus() const { return m_lastStatus; }
    QString lastReason() const { return m_lastReason; }
    QString lastServer() const { return m_lastServer; }

signals:
    void lastAnswerChanged();

public slots:
    void replyFinished(QNetworkReply *reply);

private:
    void reloadAppBaseuri();
    void get(const QString &pathAndQuery, const char *logTag);
    void watch(QNetworkReply *reply);

    QNetworkAccessManager *m_manager = nullptr;
    QString m_baseUri;
    int m_lastStatus = 0;
    QString m_lastReason;
    QString m_lastServer;
};
