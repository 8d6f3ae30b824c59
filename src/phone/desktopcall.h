#pragma once

#include <QObject>
#include <QString>

// Call hooks of the desktop dialling pages. Calls themselves go through the call controller, so
// the hooks have nothing to do here.
class DesktopCall : public QObject
{
    Q_OBJECT
public:
    explicit DesktopCall(QObject *parent = nullptr);

    Q_INVOKABLE void callFun(QString phnumber);
    Q_INVOKABLE void getRecord();
    Q_INVOKABLE void setCaing(bool value);
};
