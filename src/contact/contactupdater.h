#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Looks up many numbers on the application server in one pass, 100 map entries a request, and
// reports every profile found as one sipIdSoundSignal. It lives on a worker of its own
// ("contactUpdaterThread"), where each run is one pass that blocks only that thread. A pass whose
// thread is asked to stop ends after the request under way.
class ContactUpdater : public QObject
{
    Q_OBJECT
public:
    explicit ContactUpdater(QObject *parent = nullptr);

    // The numbers of the next pass: each value is one number or several joined by ","; the keys
    // only fix the order. Safe from any thread; a pass walks the map it copied when it began.
    void setUserPhones(const QMap<QString, QString> &phones);
    QMap<QString, QString> getUserPhones() const;

    static const int kBatchEntries = 100;
    static const int kBatchPauseMs = 200;
    static const int kTransferTimeoutMs = 5000;

public slots:
    void run();
    void processContacts();
    void getFromNet(QString reqStr);

signals:
    void sipIdSoundSignal(QString phone, QString sipID, QString picname, QString name, QString nickName, QString sex);
    void cookieCheckSucess();

protected:
    // The rest after each full batch, so that the server never sees two of them back to back.
    virtual void pauseAfterBatch();

private slots:
    void replyFinished(QNetworkReply *reply);

private:
    mutable QMutex m_phonesMutex;
    QMap<QString, QString> userPhones;
    QNetworkAccessManager *manager = nullptr;
    QString url;
    // A "cookie_result" answer restarts the walk once a pass; later ones count as failed batches.
    bool m_restarted = false;
};
