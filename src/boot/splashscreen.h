#pragma once

#include <QSplashScreen>
#include <QUrl>

class QTimer;

// Shows a start-up picture for a fixed time, then asks for the main page to be loaded.
class SplashScreen : public QSplashScreen
{
    Q_OBJECT

public:
    SplashScreen(int msec, const QPixmap &pixmap);
    ~SplashScreen() override;

signals:
    void loadbegin(QUrl url);

private slots:
    void timerout();

private:
    QTimer *m_timer;
};
