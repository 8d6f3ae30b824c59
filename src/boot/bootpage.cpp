/*
 * Covers the primary screen and counts down from myshow(), not from construction. At the end it
 * requests the main page and deletes itself, so it must be created with new.
 */
#include "bootpage.h"
#include "ui_bootpage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

BootPage::BootPage(int msec, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::BootPage)
    , m_timer(new QTimer)
{
    ui->setupUi(this);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setFixedSize(screen->geometry().size());
    setStyleSheet(QStringLiteral("border-image: url(:/images/boot.png);"));
    m_timer->setInterval(msec);
    connect(m_timer, &QTimer::timeout, this, &BootPage::timerout);
}

BootPage::~BootPage()
{
    delete ui;
    // The timer has no parent, so nothing else deletes it.
    delete m_timer;
}

void BootPage::myshow()
{
    showFullScreen();
    m_timer->start();
}

void BootPage::paintEvent(QPaintEvent *) { }

void BootPage::timerout()
{
    m_timer->stop();
    emit loadbegin(QUrl(QStringLiteral("qrc:/main.qml")));
    close();
    deleteLater();
}
