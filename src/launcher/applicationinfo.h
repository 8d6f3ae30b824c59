/*
 * Declares the launch statistics object that QML reads through properties. Count, date and dialog
 * flag persist between starts, while the OS version lives only in memory. QML can write just the
 * dialog flag and the OS version; the other two change through C++ setters.
 */
#pragma once

#include <QDate>
#include <QObject>

// Launch statistics of the application grid, kept in the default settings store: each start that
// uses the singleton counts one launch.
class ApplicationInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int timesLaunched READ timesLaunched NOTIFY timesLaunchedChanged)
    Q_PROPERTY(QDate firstTimeLaunched READ firstTimeLaunched NOTIFY firstTimeLaunchedChanged)
    Q_PROPERTY(bool hasShownInitialDialog READ hasShownInitialDialog WRITE setHasShownInitialDialog NOTIFY
                   hasShownInitialDialogChanged)
    Q_PROPERTY(int OSVersion READ OSVersion WRITE setOSVersion NOTIFY OSVersionChanged)

public:
    // Has a lasting side effect: each construction adds one to the stored launch count. Main
    // thread only.
    explicit ApplicationInfo(QObject *parent = nullptr);

    int timesLaunched() const { return m_timesLaunched; }
    QDate firstTimeLaunched() const { return m_firstTimeLaunched; }
    bool hasShownInitialDialog() const { return m_hasShownInitialDialog; }
    int OSVersion() const { return m_OSVersion; }

    void setTimesLaunched(int timesLaunched);
    void setFirstTimeLaunched(const QDate &firstTimeLaunched);
    void setHasShownInitialDialog(bool hasShownInitialDialog);
    void setOSVersion(int OSVersion);

    int getOSVersion() const;

signals:
    void timesLaunchedChanged();
    void firstTimeLaunchedChanged();
    void hasShownInitialDialogChanged();
    void OSVersionChanged();

private:
    // Opens the store anew for each write, so no settings object is held between calls.
    void store(const QString &key, const QVariant &value);

    int m_timesLaunched = 0;
    QDate m_firstTimeLaunched;
    bool m_hasShownInitialDialog = false;
    int m_OSVersion = -1;
};
