#pragma once

#include <QObject>

#include <functional>

// The worker object on "BackgroudThread": runs the functions posted to that thread.
class BackGroundThread : public QObject
{
    Q_OBJECT

public:
    explicit BackGroundThread(QObject *parent = nullptr);

signals:
    void runBackThreadSignal(std::function<void()> callback);

public slots:
    void runBackThreadSlot(std::function<void()> callback);
};
