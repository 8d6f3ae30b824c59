#pragma once

class QMutex;

// Holds the given mutex locked for the guard's lifetime; the mutex must outlive the guard.
class AppLocker
{
public:
    explicit AppLocker(QMutex *mutex);
    ~AppLocker();

    AppLocker(const AppLocker &) = delete;
    AppLocker &operator=(const AppLocker &) = delete;

private:
    QMutex *m_mutex;
};
