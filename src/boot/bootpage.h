#pragma once

#include <QUrl>
#include <QWidget>

class QTimer;

namespace Ui {
class BootPage;
}

// A full-screen start-up picture that, after a fixed time, asks for the main page to be loaded.
class BootPage : public QWidget
{
    Q_OBJECT

public:
    explicit BootPage(int msec, QWidget *parent = nullptr);
    ~BootPage() override;

    void myshow();

signals:
    void loadbegin(QUrl url);

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void timerout();

private:
    Ui::BootPage *ui;
    QTimer *m_timer;
};
