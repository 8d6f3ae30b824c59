#include "CipherOracle.h"
#include "TestEnvironment.h"

#include "customized_version/customizedversion.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "phoneqapplication.h"
#include "settings/PhoneSettings.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The start of a program that finds an account file it cannot read (enciphered on another device,
// or damaged): it is dropped, and nothing of it reaches the account record.
class TestAccountFileStartUp : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;

private slots:
    void unreadableFileIsKeptAtStartUp()
    {
        QVERIFY(m_install.isValid());
        CustomizedVersion::setInstallFolder(m_install.path());
        const QString path
            = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/config.data");
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // Any image will do: under a key that is not this device's it never deciphers.
        const quint64 otherKey = OSProduct::hashCode(OSFactory::get_OS_Instance()->getDeviceID()) + 1;
        const QByteArray foreign = CipherOracle::encrypt(otherKey, QByteArray(64, '\x01'), 0x22, false);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(foreign) == foreign.size());
        }

        PhoneSettings *settings = PhoneSettings::instance();
        settings->init();

        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), foreign);
        const AcccConfig cached = settings->getCachedAccConfig();
        QVERIFY(cached.sip.userID.isEmpty() && cached.sip.userPWD.isEmpty() && cached.cellPhone.isEmpty());
        AcccConfig account;
        QVERIFY(!settings->loadAccConfileFromFile(account));
    }
};

FD_TEST_MAIN_WITH_APP(PhoneQApplication, TestAccountFileStartUp)
#include "tst_accountfile_startup.moc"
