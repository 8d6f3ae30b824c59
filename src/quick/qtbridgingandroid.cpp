/*
 * Ignores the arguments of both calls and only logs; the constructor registers
 * Qt::ApplicationState by name, so that queued signals can carry it.
 */
#include "qtbridgingandroid.h"

#include <QDebug>
#include <QMetaType>

QtBridgingAndroid::QtBridgingAndroid(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<Qt::ApplicationState>("Qt::ApplicationState");
}

void QtBridgingAndroid::sendNotification(const QString &)
{
    qDebug() << "not allow to use the QtAndroidExtras";
}

void QtBridgingAndroid::setStatusBarColor(const QColor &)
{
    qDebug() << "not allow to use the QtAndroidExtras";
}
