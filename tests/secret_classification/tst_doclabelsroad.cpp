/*
 * Drives a QML page's label calls through the running web server plugin and checks both the
 * answers and the bytes left on disk. The set-up order matters: install folder, occupied port,
 * published facade, started modules, and the page only once the server's port is known. The tests
 * share the engine, the page and one folder, so each works on file names of its own.
 */
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "customized_version/customizedversion.h"
#include "pluginmanager/pluginmanager.h"
#include "qmlboundary.h"
#include "sdkapi/sdkinterface.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWaitMs = 20000;

// An unreadable file gives the same empty array as an empty file, so only a match with known bytes
// shows that it was read.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// A page asks the program's own label service, the local web server's "/encryption" route loaded
// from mods/ as the program loads it, about real files.
class TestDocLabelsRoad : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    QTemporaryDir m_files;
    QTcpServer m_holder; // another program on 8060: the server falls back, and the labels follow it
    // Declared before the page: members are destroyed in reverse order, so the engine outlives the
    // object created in it.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<QObject> m_page;

    // Untyped QML functions take and return QVariant, hence the wrapping of every argument. A
    // valid c selects the three-argument call; otherwise only a is passed and b is ignored. A
    // failed call gives a text that matches no expected answer.
    QVariant ask(const char *function, const QVariant &a, const QVariant &b = {}, const QVariant &c = {})
    {
        QVariant answer;
        const bool called = c.isValid()
            ? QMetaObject::invokeMethod(m_page.get(), function, Q_RETURN_ARG(QVariant, answer), Q_ARG(QVariant, a),
                                        Q_ARG(QVariant, b), Q_ARG(QVariant, c))
            : QMetaObject::invokeMethod(m_page.get(), function, Q_RETURN_ARG(QVariant, answer), Q_ARG(QVariant, a));
        return called ? answer : QVariant(QStringLiteral("not called"));
    }

private slots:
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(m_install.isValid() && m_files.isValid());
        CustomizedVersion::setInstallFolder(m_install.path());
        QVERIFY2(m_holder.listen(QHostAddress::LocalHost, 8060), "port 8060 is taken by another program");
        PhoneSettings::instance();
        SdkInterface::getInstace()->setAppInitStatus(0);

        QVERIFY(PluginManager::instance()->pluginExist(QStringLiteral("webserver")));
        m_engine = std::make_unique<QQmlApplicationEngine>();
        // The facade as start-up publishes it, before the modules start.
        QmlBoundary::Objects objects;
        objects.engine = m_engine.get();
        objects.application = QCoreApplication::instance();
        // Only the row the page uses is applied, found by name.
        for (const QmlBoundary::Row &row : QmlBoundary::engineRows()) {
            if (qstrcmp(row.name, "secretClassification") == 0)
                row.apply(objects);
        }
        PluginManager::instance()->mainApplicationStart(nullptr, m_engine.get());
        QObject *commond = m_engine->rootContext()->contextProperty(QStringLiteral("webCommond")).value<QObject *>();
        QVERIFY(commond);
        // Start-up finishes through the event loop, which this wait keeps running; the port is
        // read only afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(commond->property("started").toBool(), kWaitMs);
        const int port = commond->property("port").toInt();
        QVERIFY(port > 0 && port != 8060);
        // The page is made only when the setting holds the same port, so no test runs while the
        // two differ.
        QTRY_COMPARE_WITH_TIMEOUT(SoftPhoneManager::s_value(QStringLiteral("web_port")).toInt(), port, kWaitMs);

        QQmlComponent component(m_engine.get());
        component.setData(
            "import QtQml 2.15\n"
            "QtObject {\n"
            "    function label(path, from, level) { return secretClassification.encryFile(path, from, level) }\n"
            "    function unlabel(path) { return secretClassification.decryptFile(path) }\n"
            "    function labelled(path) { return secretClassification.fileIsLable(path) }\n"
            "    function level(path) { return secretClassification.fileLeaveAuth(path) }\n"
            "    function protectedFile(path) { return secretClassification.fileEncryption(path) }\n"
            "}\n",
            QUrl());
        // The caller owns what create() returns, so the page outlives the local component.
        m_page.reset(component.create());
        QVERIFY2(m_page, qPrintable(component.errorString()));
    }

    void cleanupTestCase()
    {
        m_page.reset();
        logcapture::uninstall();
    }

    // A name holding every character that would split or change a form value.
    void labelBoundAndRemoved()
    {
        // Sent raw in a form, this name would be cut at the ampersand, leaving the value "a" and a
        // second field "b c".
        const QString path = m_files.filePath(QStringLiteral("a&b+c=d %.txt"));
        // 18 bytes of text plus all 256 byte values make 274 bytes, so a stop at zero or a text
        // conversion would show after the label is removed.
        QByteArray original("Quarterly figures\n");
        for (int i = 0; i < 256; ++i)
            original.append(char(i));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(original), qint64(original.size()));
        file.close();

        QCOMPARE(ask("labelled", path), QVariant(false));
        QCOMPARE(ask("label", path, QStringLiteral("al&ice"), 3), QVariant(true));
        QCOMPARE(logcapture::count(QStringLiteral("encryption fileName: ") + path), 2);
        QVERIFY(contentOf(path) != original);
        QCOMPARE(ask("labelled", path), QVariant(true));
        // The level that was passed to the label call above.
        QCOMPARE(ask("level", path), QVariant(3));

        QCOMPARE(ask("unlabel", path), QVariant(true));
        QCOMPARE(contentOf(path), original);
        QCOMPARE(ask("labelled", path), QVariant(false));
    }

    void unlabelledFileIsNotProtected()
    {
        const QString path = m_files.filePath(QStringLiteral("plain.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("nothing secret");
        file.close();
        QCOMPARE(ask("protectedFile", path), QVariant(false));
        // A file that is not there is no label either.
        QCOMPARE(ask("labelled", m_files.filePath(QStringLiteral("gone.txt"))), QVariant(false));
        // Asking must not alter the file.
        QCOMPARE(contentOf(path), QByteArray("nothing secret"));
    }
};

FD_TEST_MAIN(TestDocLabelsRoad)
#include "tst_doclabelsroad.moc"
