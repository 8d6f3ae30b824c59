/*
 * Shows itself and starts the countdown while being constructed, so loadbegin should be connected
 * right afterwards. It deletes itself at the end and must be created with new.
 */
#include "splashscreen.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

SplashScreen::SplashScreen(int msec, const QPixmap &pixmap)
    : QSplashScreen(pixmap)
    , m_timer(new QTimer)
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    qDebug() << "show....";
    show();
    qDebug() << "show....end";
    connect(m_timer, &QTimer::timeout, this, &SplashScreen::timerout);
    m_timer->start(msec);
}

SplashScreen::~SplashScreen()
{
    delete m_timer;
}

void SplashScreen::timerout()
{
    // A QTimer repeats by default; stopping it keeps the request to one.
    m_timer->stop();
    qDebug() << "timerout....";
    emit loadbegin(QUrl(QStringLiteral("qrc:/main.qml")));
    close();
    deleteLater();
}
