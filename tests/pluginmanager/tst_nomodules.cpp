#include "LogCapture.h"
#include "TestEnvironment.h"

#include "pluginmanager/pluginmanager.h"

#include <QDir>
#include <QtTest>

// The program without a mods/ folder beside it: nothing is loaded, and nothing answers.
class TestNoModules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { logcapture::install(); }
    void cleanupTestCase() { logcapture::uninstall(); }

    void emptyRegistryAnswersFalse()
    {
        QVERIFY(!QDir(PluginManager::modsFolder()).exists());
        PluginManager *host = PluginManager::instance();
        QCOMPARE(logcapture::count(QStringLiteral("modPath:")), 1);
        QCOMPARE(logcapture::count(QStringLiteral("loading mod")), 0);

        const QJsonObject command {{QStringLiteral("command"), QStringLiteral("echo")}};
        QJsonObject reply;
        QVERIFY(!host->commandMod(QStringLiteral("echo"), command, &reply));
        QVERIFY(!host->commandMod(QString(), command, &reply));
        QVERIFY(reply.isEmpty());
        QVERIFY(!host->pluginExist(QStringLiteral("echo")));
        QVERIFY(!host->pluginExist(QStringLiteral("not_set")));
        // A report nobody listens to.
        QJsonObject report {{QStringLiteral("cmd"), QStringLiteral("status")}};
        QVERIFY(!host->request("echo", &report, sizeof(QJsonObject), nullptr, nullptr));
        QVERIFY(!host->request(nullptr, &report, sizeof(QJsonObject), nullptr, nullptr));
        // Queued, it is taken and comes to nothing.
        QVERIFY(host->commandModAsync(QString(), command));
        // The carried descriptors are there all the same.
        QCOMPARE(host->getPluginList().size(), 2);
    }
};

FD_TEST_MAIN(TestNoModules)
#include "tst_nomodules.moc"
