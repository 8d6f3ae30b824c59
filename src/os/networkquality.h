#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class NetworkQualityPrivate;
class QNetworkReply;
class QNetworkRequest;
class QThread;

// The network-quality rating for the pages: 0 (no network) to 5 (very good), its text and the
// bearer's name. The measuring is done by a NetworkQualityPrivate on "BackgroudThread"; this
// object forwards to it and relays its change signals to the main thread.
class NetworkQuality : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString connQualityText READ getConnQualityText WRITE setConnQualityText NOTIFY connQualityTextChanged)
    Q_PROPERTY(int connQuality READ getConnQuality WRITE setConnQuality NOTIFY connQualityChanged)
    Q_PROPERTY(QString BearerTypeName READ getBearerTypeName WRITE setBearerTypeName NOTIFY bearerTypeNameChanged)
public:
    explicit NetworkQuality(QObject *parent = nullptr);
    // Ends its prober on the prober's thread: a page that is gone no longer probes.
    ~NetworkQuality() override;

    // The most recently made one, made without parent when there is none.
    static NetworkQuality *instance();

    QString getConnQualityText() const;
    void setConnQualityText(const QString &text);
    int getConnQuality() const;
    void setConnQuality(int quality);
    QString getBearerTypeName() const;
    void setBearerTypeName(const QString &name);

    void initRequest(QNetworkRequest &request);

    NetworkQualityPrivate *getWorker() const { return worker; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void connQualityTextChanged();
    void connQualityChanged();
    void bearerTypeNameChanged();

public slots:
    void start();
    void sedRequest();
    void updateConnQuality(QNetworkReply *reply);

private:
    NetworkQualityPrivate *worker = nullptr;
    QThread *workerThread = nullptr;

    static NetworkQuality *m_instance;
};
