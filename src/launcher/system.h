#pragma once

#include <QObject>

// The platform's SDK level for the application grid; a desktop has none.
class System : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int sdkInt READ getSdkInt NOTIFY sdkIntChanged)

public:
    explicit System(QObject *parent = nullptr);

    int getSdkInt() const { return m_sdkInt; }

signals:
    void sdkIntChanged(int sdkInt);

private slots:
    void setSdkInt(int sdkInt);

private:
    int m_sdkInt = 0;
};
