#pragma once

// Header only, for tests that link fd_core.

#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTest>

// A platform product that records the platform calls made on it and answers the platform
// questions as the test sets them (by default with the Linux answers). Put in place with
// OSFactory::installProduct before anything asks for the product; tests make it once per process
// and never delete it, as the program never deletes its product.
// No Q_OBJECT: it adds no signal or slot, and the fixtures' library does not see fd_core's headers.
class RecordingOSProduct : public OSProduct
{
public:
    // The process's product, installed on the first call; null (and a test failure) when another
    // product was made first.
    static RecordingOSProduct *install()
    {
        static RecordingOSProduct *product = [] {
            auto *made = new RecordingOSProduct;
            if (!OSFactory::installProduct(made)) {
                delete made;
                return static_cast<RecordingOSProduct *>(nullptr);
            }
            return made;
        }();
        return product;
    }

    // Calls in the order made, each as its name followed by its arguments joined by "|" in brackets.
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    int count(const QString &name) const
    {
        int n = 0;
        for (const QString &call : calls())
            n += call == name || call.startsWith(name + QLatin1Char('('));
        return n;
    }
    bool waitFor(const QString &name, int atLeast = 1, int timeoutMs = 30000) const
    {
        return QTest::qWaitFor([&] { return count(name) >= atLeast; }, timeoutMs);
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }

    void setBackground(bool background)
    {
        QMutexLocker lock(&m_mutex);
        m_background = background;
    }
    void setPushedCall(const QString &address)
    {
        QMutexLocker lock(&m_mutex);
        m_pushedCall = address;
    }
    void setPushData(const QString &key, const QString &value)
    {
        QMutexLocker lock(&m_mutex);
        m_pushData.insert(key, value);
    }
    // The model the device reports; a null text gives the Linux answer again.
    void setHardwareType(const QString &type)
    {
        QMutexLocker lock(&m_mutex);
        m_hardwareType = type;
    }

    void dynamicRequestAuidoPermission() override { record(QStringLiteral("dynamicRequestAuidoPermission")); }
    void dynamicRequestCameraPermission() override { record(QStringLiteral("dynamicRequestCameraPermission")); }
    void saveServerData(QString url, QString login) override { record(QStringLiteral("saveServerData"), {url, login}); }
    void openCallWaitingSettings() override { record(QStringLiteral("openCallWaitingSettings")); }
    void tryShowMainUi() override { record(QStringLiteral("tryShowMainUi")); }
    void refreshLocalPicture(QString path) override { record(QStringLiteral("refreshLocalPicture"), {path}); }
    void checkPermission() override { record(QStringLiteral("checkPermission")); }
    void tryReleaseScreenLocker() override { record(QStringLiteral("tryReleaseScreenLocker")); }
    void changeNotifyCount(int count) override { record(QStringLiteral("changeNotifyCount"), {QString::number(count)}); }
    // The presence channel is recorded, not opened: no connection leaves the test.
    bool registerToRecievPush(QString address) override
    {
        record(QStringLiteral("registerToRecievPush"), {address});
        return true;
    }
    bool notifyreadyTogetOffilineCall(QString first, QString second) override
    {
        record(QStringLiteral("notifyreadyTogetOffilineCall"), {first, second});
        return true;
    }
    bool reportAppState(QString first, QString second) override
    {
        record(QStringLiteral("reportAppState"), {first, second});
        return true;
    }
    void initPushClient(const QString &userID, const QString &domain, const QString &) override
    {
        record(QStringLiteral("initPushClient"), {userID, domain});
    }
    void unInitPushClient() override { record(QStringLiteral("unInitPushClient")); }
    void publishMeaage(QString topic, QString message) override
    {
        record(QStringLiteral("publishMeaage"), {topic, message});
    }
    bool isBackgroundMod() override
    {
        QMutexLocker lock(&m_mutex);
        return m_background;
    }
    QString getImComgingCallAddress() override
    {
        QMutexLocker lock(&m_mutex);
        return m_pushedCall;
    }
    QString getGetHardwareType() override
    {
        QMutexLocker lock(&m_mutex);
        return m_hardwareType.isNull() ? OSProduct::getGetHardwareType() : m_hardwareType;
    }
    QString getExtraPushData(QString key) override
    {
        QMutexLocker lock(&m_mutex);
        return m_pushData.value(key, QStringLiteral("UNKNOWN"));
    }

private:
    RecordingOSProduct() = default;

    void record(const QString &name, const QStringList &args = {})
    {
        QMutexLocker lock(&m_mutex);
        m_calls << (args.isEmpty() ? name : name + QLatin1Char('(') + args.join(QLatin1Char('|')) + QLatin1Char(')'));
    }

    mutable QMutex m_mutex;
    QStringList m_calls;
    bool m_background = false;
    QString m_pushedCall;
    QMap<QString, QString> m_pushData;
    QString m_hardwareType;
};
