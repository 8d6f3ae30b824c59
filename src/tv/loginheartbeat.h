#pragma once

#include "tv/cookiecycle.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Repeats the sign-in post once a second while started, and tells the page when the application
// server answers that more users are signed in than it allows, or that this user was forced
// offline; either answer stops it.
class LoginHeartBeat : public QObject
{
    Q_OBJECT
public:
    enum ERROR_CODE {
        EC_OVER_TOTAL_USER = 1001,
        EC_FORCED_OFFLINE = 1002,
    };
    Q_ENUM(ERROR_CODE)

    explicit LoginHeartBeat(QObject *parent = nullptr);

    // sendData and sendDataName are parallel comma-separated lists, as for the sign-in itself.
    Q_INVOKABLE void set(QString urlStr, QString sendData, QString sendDataName);
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

    static const int kIntervalMs = 1000;

public slots:
    void heartBeatRun();
    void httpRequestDo();
    void replyFinished(QNetworkReply *reply);

signals:
    void cookieGetSuccess();
    void errorSignal(LoginHeartBeat::ERROR_CODE code);

private:
    void checkAnswer(const QByteArray &body);

    QString m_url;
    QString m_sendData;
    QString m_sendDataName;
    QNetworkAccessManager *m_manager = nullptr;
    QTimer *m_timer = nullptr;
    CookieCycle m_cycle;
};
