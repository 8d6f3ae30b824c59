#pragma once

#include <QColor>
#include <QObject>
#include <QString>

// Hooks a mobile platform implements for notifications and the status-bar colour; on the
// desktop they only say so in the log.
class QtBridgingAndroid : public QObject
{
    Q_OBJECT

public:
    explicit QtBridgingAndroid(QObject *parent = nullptr);

    Q_INVOKABLE void sendNotification(const QString &notifyString);
    Q_INVOKABLE void setStatusBarColor(const QColor &color);
};
