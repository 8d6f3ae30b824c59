/*
 * Drives the module host in this process against real shared libraries. The first call of
 * PluginManager::instance() loads them while the log is captured; the tests then send commands,
 * signals and reports through the host and read the outcome from the modules' journal and the log.
 * Host, journal and log last for the whole run, so the order of the methods matters: loading()
 * compares exact call lists before a command is sent, commands() needs echo to have no handler,
 * and handlers() fills the table near the end. Queued work runs on the job thread, so its checks
 * poll, while direct calls are checked at once.
 */
#include "KamailioRegistrar.h"
#include "LogCapture.h"
#include "ProfileTestSupport.h"
#include "TestEnvironment.h"
#include "TestModules.h"

#include "app/appstate.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "pluginmanager/pluginmanager.h"
#include "pluginmanager/remotedesktop.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An upper limit for polling: the QTRY macros return as soon as the condition holds, so the long
// wait costs time only in a failing run.
constexpr int kWaitMs = 30000;
constexpr int kSipTimeoutMs = 20000;

// Must equal the thread name that the modules write into their journal, as whoGot() joins it on
// after "@".
const QString kJobThread = QStringLiteral("modJobThread");

// Builds the envelope used throughout: "command" holds the module's name or "model_*", and "data"
// holds the payload with its "cmd". For example, echo with {"cmd": "hello"} gives {"command":
// "echo", "data": {"cmd": "hello"}}. The journal look-ups search by that inner "cmd".
QJsonObject moduleCommand(const QString &module, const QJsonObject &data)
{
    return {{QStringLiteral("command"), module}, {QStringLiteral("data"), data}};
}

// The modules (by tag) that received a call, in order, each with the thread it ran on.
QStringList whoGot(const QString &call, const QString &detail = QString())
{
    QStringList who;
    for (const testmodules::Call &c : testmodules::calls()) {
        // A null detail, the default, means no filter. An empty string that is not null would
        // instead match just the calls whose detail is empty.
        if (c.call == call && (detail.isNull() || c.detail == detail))
            who.append(c.module + QLatin1Char('@') + c.thread);
    }
    return who;
}

// The "seq" of every command echo received with that "data"."cmd", in order.
QList<int> echoed(const QString &cmd)
{
    QList<int> seqs;
    // A command without "seq" would count as 0, so the order check depends on the sender numbering
    // its commands.
    for (const QJsonObject &command : testmodules::commands(QStringLiteral("echo"), cmd))
        seqs.append(command.value(QStringLiteral("data")).toObject().value(QStringLiteral("seq")).toInt());
    return seqs;
}

// True when one single line holds both texts, in either order; two texts spread over two lines do
// not count. The tests use this to tie a reason to the file it was logged for.
bool logged(const QString &first, const QString &second)
{
    // Held over the whole scan, because the host's and the modules' threads can log while a test
    // is reading.
    std::lock_guard<std::mutex> lock(logcapture::mutex());
    for (const QString &line : qAsConst(logcapture::lines())) {
        if (line.contains(first) && line.contains(second))
            return true;
    }
    return false;
}

} // namespace

// The module host over the test modules in mods/ beside this program (tests/support/modules),
// which bind to this program's exports as modules bind to Fonedesk2's.
class TestPluginManager : public QObject
{
    Q_OBJECT

    PluginManager *m_host = nullptr;
    QTemporaryDir m_install;

private slots:
    // The order counts. The capture goes in first, since the host writes its loading lines during
    // the first instance() call and loading() looks for them later. The SIP adapter's settings are
    // put in place before SoftPhoneManager is made.
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(m_install.isValid());
        QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
        // Made here, as start-up makes it: the SIP adapter's thread would otherwise wait for it.
        SoftPhoneManager::instance();
        m_host = PluginManager::instance();
        // A second call has to hand back the same host: another one would mean the libraries had
        // been loaded twice.
        QCOMPARE(PluginManager::instance(), m_host);
    }

    void cleanupTestCase() { logcapture::uninstall(); }

    // The first word of the outcome is the kind and the rest is what to look for: "failed Cannot
    // resolve symbol" splits into "failed" and "Cannot resolve symbol". For registered and ignored
    // rows the rest is the module's name in the registry.
    void loading_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("echo") << "libtestmod_echo.so"
                              << "registered echo";
        // Two libraries may give the same name. One is registered and the other is loaded but
        // ignored, so "echo" keeps answering from a single module; the two default modules compete
        // for "not_set" in the same way.
        QTest::newRow("second echo") << "libtestmod_echotwin.so"
                                     << "ignored echo";
        QTest::newRow("first default") << "libtestmod_defaulta.so"
                                       << "registered not_set";
        QTest::newRow("second default") << "libtestmod_defaultb.so"
                                        << "ignored not_set";
        QTest::newRow("projector") << "libtestmod_projector.so"
                                   << "registered RemoteDesktop";
        QTest::newRow("viewer") << "libtestmod_viewer.so"
                                << "registered RdRender";
        QTest::newRow("no create") << "libtestmod_nocreate.so"
                                   << "failed Cannot resolve symbol";
        // The expected text is the symbol itself, so the log has to name what could not be bound
        // and not just that loading failed.
        QTest::newRow("missing symbol") << "libtestmod_missingsymbol.so"
                                        << "failed fd_symbol_the_program_lacks";
        QTest::newRow("plain file") << "notes.txt"
                                    << "passed";
        // A link is left alone even though its target is a library that loads well under its own
        // name.
        QTest::newRow("link to echo") << "libtestmod_echo_link.so"
                                      << "passed";
    }

    // Every file of the folder meets its fate, and the process lives on past the broken ones.
    void loading()
    {
        QFETCH(QString, file);
        QFETCH(QString, outcome);
        // Comes first because the "passed" rows check that something is missing from the log,
        // which would also hold if the file were not there.
        QVERIFY2(QFileInfo::exists(PluginManager::modsFolder() + file), qPrintable(file));
        const QString kind = outcome.section(QLatin1Char(' '), 0, 0);
        const QString what = outcome.section(QLatin1Char(' '), 1);
        // The log shows file names in double quotes. Searching with them matches the whole name
        // and not a part of a longer one.
        const QString fileText = QLatin1Char('"') + file + QLatin1Char('"');
        if (kind == QLatin1String("passed")) {
            // Neither loaded nor tried: even the line that announces an attempt must be missing.
            QVERIFY(!logged(QStringLiteral("loading mod"), fileText));
            return;
        }
        QVERIFY(logged(QStringLiteral("loading mod"), fileText));
        if (kind == QLatin1String("failed")) {
            QVERIFY(logged(fileText, QStringLiteral("failed:")));
            // Stricter than the check before it: the name must stand directly before "failed:",
            // with the reason on that same line.
            QVERIFY(logged(fileText + QStringLiteral(" failed:"), what));
            return;
        }
        QVERIFY(logged(fileText, QStringLiteral("]ok name=")));
        // Holds for ignored rows too, since the name then belongs to the module that was
        // registered under it.
        QVERIFY(m_host->pluginExist(what));
        // The twin was created and asked for its configuration, which is how its name became
        // known, but got no setModRequest, the step that the registered echo has on top. These
        // exact lists hold only while no command has been sent, so this test has to run before
        // commands().
        if (kind == QLatin1String("ignored") && what == QLatin1String("echo"))
            QCOMPARE(testmodules::callNames(QStringLiteral("echo_twin")),
                     (QStringList {QStringLiteral("create"), QStringLiteral("getModConfig")}));
        if (kind == QLatin1String("registered") && what == QLatin1String("echo"))
            QCOMPARE(testmodules::callNames(QStringLiteral("echo")),
                     (QStringList {QStringLiteral("create"), QStringLiteral("getModConfig"), QStringLiteral("setModRequest")}));
    }

    // Only this user's or root's libraries, in such a folder, and writable by no one else, may run
    // inside the program; anything else is refused and logged before it is loaded.
    void modulesOnlyFromTrustedPlaces_data()
    {
        // setUp is plain text that the test searches for phrases such as "file 0775", so one row
        // can combine several, and an empty one leaves the 0755 folder and file as they are. A
        // phrase the test does not look for would silently change nothing.
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("reason"); // logged when refused
        QTest::newRow("own folder and file") << "" << true << "";
        QTest::newRow("folder anyone may write") << "folder 0777" << false << "may be written by others";
        QTest::newRow("folder of another user") << "folder owner" << false << "belongs to user 65534";
        QTest::newRow("file of another user") << "file owner" << false << "belongs to user 65534";
        // Both the folder and the file are unfit here, and the reason expected is the folder's:
        // the folder is judged before what lies in it.
        QTest::newRow("another user's file, folder anyone may write")
            << "folder 0777, file owner" << false << "may be written by others";
        QTest::newRow("file the group may write") << "file 0775" << false << "may be written by others";
        QTest::newRow("file anyone may write") << "file 0757" << false << "may be written by others";
        // A linked folder is accepted, unlike a linked library, because its real place is what
        // gets judged. The next row shows this: the same link is refused once its target is open
        // to others.
        QTest::newRow("link to the folder") << "folder link" << true << "";
        QTest::newRow("link to a folder anyone may write")
            << "folder link, folder 0777" << false << "may be written by others";
        QTest::newRow("link to a library") << "file link" << false << "is a symbolic link";
        // Whoever may rename in a folder above may put another mods folder in its place.
        QTest::newRow("parent anyone may write") << "parent 0777" << false << "may be written by others";
        QTest::newRow("parent of another user") << "parent owner" << false << "belongs to user 65534";
        // With the sticky bit set, users can rename or delete just their own entries in the
        // parent, so nobody else can put another folder in the place of mods. That is why 1777
        // passes where 0777 is refused.
        QTest::newRow("parent anyone may write, each only their own names")
            << "parent 1777" << true << "";
    }

    void modulesOnlyFromTrustedPlaces()
    {
        QFETCH(QString, setUp);
        QFETCH(bool, listed);
        QFETCH(QString, reason);
        QTemporaryDir place;
        QVERIFY(place.isValid());
        const QString folder = place.filePath(QStringLiteral("mods"));
        QVERIFY(QDir().mkdir(folder));
        // Sets 0755 outright, since the mode that mkdir gives depends on the umask of whoever runs
        // the test.
        QVERIFY(QFile::setPermissions(folder,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        const QString library = folder + QStringLiteral("/libtestmod_echo.so");
        if (setUp.contains(QLatin1String("file link")))
            QVERIFY(QFile::link(PluginManager::modsFolder() + QStringLiteral("libtestmod_echo.so"), library));
        else
            QVERIFY(QFile::copy(PluginManager::modsFolder() + QStringLiteral("libtestmod_echo.so"), library));
        const QByteArray folderName = QFile::encodeName(folder);
        const QByteArray libraryName = QFile::encodeName(library);
        // chmod follows links, so in the "file link" row it reaches the program's own library. A
        // failure is let through there, as the link alone decides that row.
        QVERIFY(::chmod(libraryName.constData(), 0755) == 0 || setUp.contains(QLatin1String("file link")));
        if (setUp.contains(QLatin1String("folder 0777")))
            QVERIFY(::chmod(folderName.constData(), 0777) == 0);
        if (setUp.contains(QLatin1String("file 0775")))
            QVERIFY(::chmod(libraryName.constData(), 0775) == 0);
        if (setUp.contains(QLatin1String("file 0757")))
            QVERIFY(::chmod(libraryName.constData(), 0757) == 0);
        // The temporary directory itself is the parent of mods, so the parent rows change its mode
        // or owner.
        const QByteArray placeName = QFile::encodeName(place.path());
        if (setUp.contains(QLatin1String("parent 0777")))
            QVERIFY(::chmod(placeName.constData(), 0777) == 0);
        if (setUp.contains(QLatin1String("parent 1777")))
            QVERIFY(::chmod(placeName.constData(), 01777) == 0);
        // The leading space makes this match "folder owner", "file owner" and "parent owner"
        // alike. Giving files away needs root, so these rows are skipped for other users.
        if (setUp.contains(QLatin1String(" owner"))) {
            if (::geteuid() != 0)
                QSKIP("giving a file to another user needs root");
            // Picks the one path to give away. "folder 0777, file owner" gives away the library,
            // while "parent owner" matches neither phrase and falls through to the temporary
            // directory.
            const QByteArray &which = setUp.contains(QLatin1String("file owner"))
                ? libraryName
                : setUp.contains(QLatin1String("folder owner")) ? folderName : placeName;
            // The user number has to be the one in the expected reason, "belongs to user 65534".
            QVERIFY(::chown(which.constData(), 65534, 65534) == 0);
        }
        // The host is asked by the path a caller would use, which in the link rows is "linked" and
        // not the real folder.
        QString asked = folder;
        if (setUp.contains(QLatin1String("folder link"))) {
            asked = place.filePath(QStringLiteral("linked"));
            QVERIFY(QFile::link(folder, asked));
        }

        // Has to be announced before the call. Qt Test also fails the row if the message does not
        // come, so this checks that the refusal is logged with the right reason.
        if (!listed)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused: " + reason));
        // The slash is added because modsFolder() ends in one too, as the paths built from it
        // show.
        const QStringList trusted = PluginManager::trustedMods(asked + QLatin1Char('/'));
        // The answer holds resolved paths: asked for "linked", it names the library under the real
        // mods folder. A refused place gives an empty list, not an error.
        QCOMPARE(trusted,
                 listed ? QStringList {QFileInfo(folder).canonicalFilePath() + "/libtestmod_echo.so"} : QStringList());
    }

    void registry()
    {
        for (const char *name : {"echo", "not_set", "RemoteDesktop", "RdRender"})
            QVERIFY2(m_host->pluginExist(QString::fromLatin1(name)), name);
        // "echo_twin" is just the tag under which that library keeps its journal. The registry
        // goes by the name a module gives itself, and that was "echo".
        QVERIFY(!m_host->pluginExist(QStringLiteral("echo_twin")));
        QCOMPARE(testmodules::callNames(QStringLiteral("defaulta")), QStringList {QStringLiteral("create")});
        QCOMPARE(testmodules::callNames(QStringLiteral("defaultb")), QStringList {QStringLiteral("create")});
    }

    // Before any handler exists: echo's report under its name is refused.
    void commands()
    {
        // Starts with a member of its own, so that the comparison below shows a failed command
        // leaving the caller's object as it was, neither cleared nor filled.
        QJsonObject reply {{QStringLiteral("untouched"), true}};
        const QJsonObject untouched = reply;
        const QJsonObject unknown = moduleCommand(QStringLiteral("nobody"), {});
        QVERIFY(!m_host->commandMod(QStringLiteral("nobody"), unknown, &reply));
        // "not_set" is in the registry, yet a command addressed to it is answered with false, just
        // like one to an unknown name.
        QVERIFY(!m_host->commandMod(QStringLiteral("not_set"), unknown, &reply));
        QCOMPARE(reply, untouched);

        const QJsonObject hello = moduleCommand(QStringLiteral("echo"), {{QStringLiteral("cmd"), QStringLiteral("hello")}});
        QJsonObject echoReply;
        QVERIFY(m_host->commandMod(QStringLiteral("echo"), hello, &echoReply));
        QCOMPARE(echoReply, hello);
        // A snapshot of the journal so far. Echo sends a report of its own while it handles the
        // command, so the last entry is that request and the command sits one before it. The
        // request's "false" is the host's answer, as no handler exists yet.
        const QList<testmodules::Call> echoCalls = testmodules::calls(QStringLiteral("echo"));
        QCOMPARE(echoCalls.at(echoCalls.size() - 2).detail.section(QLatin1Char(' '), 0, 2),
                 QStringLiteral("16 reply nolen"));
        QCOMPARE(echoCalls.last().call, QStringLiteral("request"));
        QCOMPARE(echoCalls.last().detail, QStringLiteral("false"));
        // Without a reply object the module gets none.
        QVERIFY(m_host->commandMod(QStringLiteral("echo"), hello));
        // The snapshot's size is the index of the first entry written after it, which is the
        // command sent without a reply object.
        QCOMPARE(testmodules::calls(QStringLiteral("echo")).at(echoCalls.size()).detail.section(QLatin1Char(' '), 1, 1),
                 QStringLiteral("noreply"));

        // A broadcast: one member per module, by name, the silent ones included; always false.
        const QJsonObject all = moduleCommand(QStringLiteral("model_*"), {{QStringLiteral("cmd"), QStringLiteral("all")}});
        // An empty module name addresses the whole registry. The result is false even though echo
        // has answered, so a caller has to look into the replies and not at the return value.
        QJsonObject replies;
        QVERIFY(!m_host->commandMod(QString(), all, &replies));
        // QJsonObject keeps its keys sorted, with capitals before small letters, so this order
        // says nothing about which module was asked first.
        QCOMPARE(replies.keys(), (QStringList {QStringLiteral("RdRender"), QStringLiteral("RemoteDesktop"),
                                               QStringLiteral("echo"), QStringLiteral("not_set")}));
        QCOMPARE(replies.value(QStringLiteral("echo")).toObject(), all);
        QCOMPARE(replies.value(QStringLiteral("not_set")).toObject(), QJsonObject());
        QCOMPARE(replies.value(QStringLiteral("RdRender")).toObject(), QJsonObject());
        QCOMPARE(testmodules::commands(QStringLiteral("RemoteDesktop"), QStringLiteral("all")).size(), 1);
        QVERIFY(!m_host->commandMod(QString(), all));
    }

    // Posts straddle the job thread's idle exit, before, at and after it: each command runs once,
    // in order, on the job thread.
    void queuedAcrossIdleExits()
    {
        // Milliseconds to wait before each post. The zeros post right behind the one before, while
        // the values from 950 to 1200 fall just before, on and after one second, where a post can
        // meet a thread that is about to end. Several near misses raise the chance of hitting that
        // moment.
        const QList<int> pauses {0, 0, 950, 1000, 1050, 990, 1010, 1200, 0, 1000};
        QList<int> expected;
        for (int seq = 0; seq < pauses.size(); ++seq) {
            QTest::qWait(pauses.at(seq));
            // True here means that the command was taken into the queue. Whether it ran shows only
            // in the journal.
            QVERIFY(m_host->commandModAsync(
                QStringLiteral("echo"),
                moduleCommand(QStringLiteral("echo"), {{QStringLiteral("cmd"), QStringLiteral("queued")}, {QStringLiteral("seq"), seq}})));
            expected.append(seq);
        }
        // Waits for the number first and then compares the content: ten posts must give 0 to 9, so
        // a lost, doubled or swapped command shows up in one of the two checks.
        QTRY_COMPARE_WITH_TIMEOUT(echoed(QStringLiteral("queued")).size(), expected.size(), kWaitMs);
        QCOMPARE(echoed(QStringLiteral("queued")), expected);
        for (const testmodules::Call &call : testmodules::calls(QStringLiteral("echo"))) {
            // The detail holds the command as text, so the quoted word picks out this test's posts
            // and leaves out the direct calls of commands(), which ran on the main thread.
            if (call.call == QLatin1String("commandMod") && call.detail.contains(QLatin1String("\"queued\"")))
                QCOMPARE(call.thread, kJobThread);
        }
    }

    // The platform's background and foreground signals reach every module on the job thread.
    void applicationStateReachesModules()
    {
        OSProduct *os = OSFactory::get_OS_Instance();
        // In name order, capitals first. The default modules do not appear in the journal for this
        // call, so three entries are expected and not four.
        const QStringList expected {QStringLiteral("RdRender@") + kJobThread, QStringLiteral("RemoteDesktop@") + kJobThread,
                                    QStringLiteral("echo@") + kJobThread};
        emit os->appWasSentTobackground();
        // The detail is the new state, "false" for the background and "true" for the foreground,
        // which keeps the two signals apart in one journal. Polling is needed as emit returns
        // before the job thread has run.
        QTRY_COMPARE_WITH_TIMEOUT(whoGot(QStringLiteral("applicationSateChanged"), QStringLiteral("false")), expected,
                                  kWaitMs);
        emit os->resumeToForeground();
        QTRY_COMPARE_WITH_TIMEOUT(whoGot(QStringLiteral("applicationSateChanged"), QStringLiteral("true")), expected,
                                  kWaitMs);
        // One line for one signal: a second would mean that the host had connected itself twice.
        QCOMPARE(logcapture::count(QStringLiteral("PluginManager::appWasSentTobackground")), 1);
    }

    void mainApplicationStartOnceInNameOrder()
    {
        QQmlEngine engine;
        // Shows that the host did not make this call by itself while loading, so the entries below
        // come from this test's single call.
        QVERIFY(whoGot(QStringLiteral("mainApplicationStart")).isEmpty());
        // Runs directly on the calling thread, so the journal can be read at once, and it shows
        // "main" in place of the job thread.
        m_host->mainApplicationStart(qobject_cast<QApplication *>(QCoreApplication::instance()), nullptr);
        QCOMPARE(whoGot(QStringLiteral("mainApplicationStart")),
                 (QStringList {QStringLiteral("RdRender@main"), QStringLiteral("RemoteDesktop@main"),
                               QStringLiteral("echo@main")}));
    }

    // The carried descriptors and the test's own, in the resource system's order; the malformed
    // one is left out with a critical line.
    void descriptors()
    {
        QStringList names;
        for (const QJsonValue &plugin : m_host->getPluginList())
            names.append(plugin.toObject().value(QStringLiteral("plugin_name")).toString());
        // Sorted so that the comparison does not depend on the order in which the resource system
        // lists the descriptors.
        names.sort();
        QCOMPARE(names, (QStringList {QStringLiteral("example1"), QStringLiteral("ptt"), QStringLiteral("testoff"),
                                      QStringLiteral("testpage")}));
        QVERIFY(logged(QStringLiteral("CRIT Plugin"), QStringLiteral("zz_broken\"  load Error:")));
        for (const QJsonValue &plugin : m_host->getPluginList()) {
            const QJsonObject descriptor = plugin.toObject();
            const QString name = descriptor.value(QStringLiteral("plugin_name")).toString();
            // The test's own descriptors differ on purpose, so the rules below are checked for the
            // two carried ones alone.
            if (name != QLatin1String("example1") && name != QLatin1String("ptt"))
                continue;
            QCOMPARE(descriptor.value(QStringLiteral("enabled")).toBool(), true);
            // The start page follows from the plugin's name: "ptt" must give
            // "qrc:/qml/plugins/ptt/qml/pc/index.qml".
            QCOMPARE(descriptor.value(QStringLiteral("modules")).toArray().at(0).toObject().value(QStringLiteral("start_page")),
                     QJsonValue(QStringLiteral("qrc:/qml/plugins/%1/qml/pc/index.qml").arg(name)));
        }
    }

    void pluginLoader_data()
    {
        // recorded holds the sorted plugin names from the plugLoaded signal, one for each signal,
        // and pages is the number of items that end up in the target model. "testoff" is in the
        // host's list but in neither row, so the loader has to leave it out.
        QTest::addColumn<bool>("delayLoad");
        QTest::addColumn<QStringList>("recorded");
        QTest::addColumn<int>("pages");
        // The missing page of "testpage" is reported and skipped; the delayed loader never tries it.
        QTest::newRow("loading") << false << QStringList {"example1", "ptt", "testpage"} << 3;
        // "testpage" comes twice because both of its pages are signalled without being created,
        // the missing one too. For the same reason the model stays empty.
        QTest::newRow("delayed") << true << QStringList {"example1", "ptt", "testpage", "testpage"} << 0;
    }

    void pluginLoader()
    {
        QFETCH(bool, delayLoad);
        QFETCH(QStringList, recorded);
        QFETCH(int, pages);
        QQmlEngine engine;
        // Set before the component is created, since QML resolves the name while it builds the
        // objects.
        engine.rootContext()->setContextProperty(QStringLiteral("pluginManager"), m_host);
        QQmlComponent component(&engine);
        // The import of "qrc:/" is what makes PluginLoader known as a type here. The handler notes
        // each signal as the name, a space and the start page, and delayLoad is spliced in as
        // text, as it is the one thing that differs between the rows.
        component.setData(QByteArrayLiteral("import QtQuick 2.15\nimport QtQml.Models 2.15\nimport \"qrc:/\"\n"
                                            "Item {\n"
                                            "    property alias model: pages\n"
                                            "    property var signalled: []\n"
                                            "    ObjectModel { id: pages }\n"
                                            "    PluginLoader {\n"
                                            "        objectName: \"loader\"\n"
                                            "        filter: \"PC\"\n"
                                            "        target: pages\n"
                                            "        loadParam: ({width: 300, height: 200, leftRectWidth: 40})\n"
                                            "        delayLoad: ")
                              + (delayLoad ? "true" : "false")
                              + "\n"
                                "        onPlugLoaded: { var s = signalled; s.push(plugin.plugin_name + ' ' + "
                                "plugin.module.start_page); signalled = s; }\n"
                                "    }\n"
                                "}\n",
                          QUrl(QStringLiteral("qrc:/tst_pluginloader.qml")));
        // Declared after the engine and the component, so it is destroyed before them: QML objects
        // must not outlive their engine.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // Cuts each entry at its first space, leaving the plugin's name, and sorts them because
        // the order of the signals is not part of what is checked.
        const auto signalledNames = [&] {
            QStringList names;
            for (const QVariant &entry : root->property("signalled").toList())
                names.append(entry.toString().section(QLatin1Char(' '), 0, 0));
            names.sort();
            return names;
        };
        QTRY_COMPARE_WITH_TIMEOUT(signalledNames(), recorded, kWaitMs);
        QObject *model = root->property("model").value<QObject *>();
        QCOMPARE(model->property("count").toInt(), pages);
        for (int i = 0; i < pages; ++i) {
            QObject *page = nullptr;
            // ObjectModel has no public C++ class, so its get() is called by name through the
            // meta-object.
            QVERIFY(QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QObject *, page), Q_ARG(int, i)));
            // The members of loadParam must arrive as properties of each page.
            QCOMPARE(page->property("width").toReal(), 300.0);
            QCOMPARE(page->property("leftRectWidth").toReal(), 40.0);
        }
        QObject *loader = root->findChild<QObject *>(QStringLiteral("loader"));
        // loadedPlugins counts the delayed ones too: four entries in the second row, though no
        // page exists.
        QCOMPARE(loader->property("loadedPlugins").toList().size(), recorded.size());
        if (!delayLoad)
            QVERIFY(logged(QStringLiteral("PluginLoader: cannot load"), QStringLiteral("missing.qml")));
    }

    void startPojector()
    {
        // The module is asked directly and its answer becomes the return value, so both the
        // credentials and the journal can be checked without waiting.
        const QJsonObject data = RemoteDesktop::startPojector(true, QStringLiteral("peer-7"), QStringLiteral("rd.example:9"));
        QCOMPARE(data,
                 (QJsonObject {{QStringLiteral("username"), QStringLiteral("rd-user")},
                               {QStringLiteral("password"), QStringLiteral("rd-pass")},
                               {QStringLiteral("to"), QStringLiteral("peer-7")}}));
        const QJsonObject sent = testmodules::commands(QStringLiteral("RemoteDesktop"), QStringLiteral("startPojector")).last();
        // Shows where each argument goes: the flag becomes "lanOnly", the peer "to" and the
        // address "serverAddr".
        QCOMPARE(sent,
                 moduleCommand(QStringLiteral("RemoteDesktop"), {{QStringLiteral("cmd"), QStringLiteral("startPojector")},
                                                                 {QStringLiteral("to"), QStringLiteral("peer-7")},
                                                                 {QStringLiteral("lanOnly"), true},
                                                                 {QStringLiteral("serverAddr"), QStringLiteral("rd.example:9")}}));
        // The test module gives no data for this peer, and the caller then gets an empty object.
        QCOMPARE(RemoteDesktop::startPojector(false, QStringLiteral("silent"), QString()), QJsonObject());

        RemoteDesktop::stopPojector();
        // Stopping is checked by polling, as the call returns nothing and its command may still be
        // on the way.
        QTRY_COMPARE_WITH_TIMEOUT(testmodules::commands(QStringLiteral("RemoteDesktop"), QStringLiteral("stopPojector")).size(),
                                  1, kWaitMs);
    }

    void startConnect_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QJsonObject>("expected");
        const auto data = [](const char *user, const char *password, bool lanFirst) {
            return moduleCommand(QStringLiteral("RdRender"), {{QStringLiteral("cmd"), QStringLiteral("startConnect")},
                                                              {QStringLiteral("peer_userName"), QString::fromLatin1(user)},
                                                              {QStringLiteral("peer_userPwd"), QString::fromLatin1(password)},
                                                              {QStringLiteral("serverAddr"), QStringLiteral("10.0.0.9:1883")},
                                                              {QStringLiteral("w"), 1920},
                                                              {QStringLiteral("h"), 1080},
                                                              {QStringLiteral("lanFirst"), lanFirst}});
        };
        // "lanFirst" is missing from the text, so false is expected for it.
        QTest::newRow("user and password") << R"({"username": "u1", "password": "p1"})" << data("u1", "p1", false);
        QTest::newRow("lan first") << R"({"username": "u2", "password": "p2", "lanFirst": true})" << data("u2", "p2", true);
        QTest::newRow("nothing") << R"({})" << data("", "", false);
        // Text that cannot be read does not stop the command: it still goes out, with empty
        // credentials and lanFirst false.
        QTest::newRow("not JSON") << "user=u3" << data("", "", false);
        // A name given twice spoils the whole text, so the password, which is there just once, is
        // dropped as well.
        QTest::newRow("member named twice") << R"({"username": "u4", "username": "u5", "password": "p"})"
                                            << data("", "", false);
    }

    // The relay is the default profile's IM server; the command is queued for the viewer.
    void startConnect()
    {
        QFETCH(QString, peer);
        QFETCH(QJsonObject, expected);
        QVERIFY(profiletest::setDefaultProfile(
            {{QStringLiteral("im_server"), QStringLiteral("10.0.0.9")}, {QStringLiteral("im_server_port"), 1883}}));
        // The journal keeps the commands of earlier rows, so each row waits for one more than it
        // found.
        const int before = testmodules::commands(QStringLiteral("RdRender"), QStringLiteral("startConnect")).size();
        // The first argument appears nowhere in the expected command; the credentials come from
        // the peer text alone.
        QVERIFY(RemoteDesktop::startConnect(QStringLiteral("ignored"), peer));
        QTRY_COMPARE_WITH_TIMEOUT(testmodules::commands(QStringLiteral("RdRender"), QStringLiteral("startConnect")).size(),
                                  before + 1, kWaitMs);
        QCOMPARE(testmodules::commands(QStringLiteral("RdRender"), QStringLiteral("startConnect")).last(), expected);
        QCOMPARE(whoGot(QStringLiteral("commandMod")).last(), QStringLiteral("RdRender@") + kJobThread);
    }

    // A report from the viewer's own thread reaches every RemoteDesktop object on the main thread,
    // once each: the handlers are registered once, however many objects there are.
    void reportsReachEveryObject()
    {
        // Two objects at once, so that a report which reached just one, or reached one twice,
        // would show in the count below.
        RemoteDesktop first;
        RemoteDesktop second;
        QStringList received;
        for (RemoteDesktop *object : {&first, &second}) {
            // With the test object as context the lambda runs on the main thread, where the list
            // is also read, so no lock is needed. The connections end when the two objects go out
            // of scope, before the list does.
            connect(object, &RemoteDesktop::remoteDesktopStaus, this, [&received](QString module, QJsonObject msg) {
                QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
                received.append(module + QLatin1Char(' ') + msg.value(QStringLiteral("status")).toString());
            });
        }
        const QJsonObject status {{QStringLiteral("cmd"), QStringLiteral("status")},
                                  {QStringLiteral("status"), QStringLiteral("clientConnect")},
                                  {QStringLiteral("data"), QJsonObject {{QStringLiteral("user_display_name"), QStringLiteral("Peer")}}}};
        // Asks the viewer module to send the given report to the host with the given length, so
        // that a bad length can be tried from a real module.
        const auto testReport = [](const QJsonObject &report, int inLen) {
            return moduleCommand(QStringLiteral("RdRender"), {{QStringLiteral("cmd"), QStringLiteral("testReport")},
                                                              {QStringLiteral("report"), report},
                                                              {QStringLiteral("inLen"), inLen}});
        };
        // Ignored: a zero length. Then one with its length, which must come alone.
        QVERIFY(m_host->commandMod(QStringLiteral("RdRender"), testReport(status, 0)));
        QVERIFY(m_host->commandMod(QStringLiteral("RdRender"), testReport(status, 16)));
        // "true" is the host's answer to the module: the report was accepted. In commands(), where
        // no handler existed, echo got "false".
        QCOMPARE(testmodules::calls(QStringLiteral("RdRender")).last().detail, QStringLiteral("true"));
        // One accepted report times two objects makes two entries.
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, kWaitMs);
        // Leaves time for a surplus delivery, which the wait above would not notice because it
        // ends at the second entry.
        QTest::qWait(100);
        QCOMPARE(received, (QStringList {QStringLiteral("RdRender clientConnect"), QStringLiteral("RdRender clientConnect")}));
        // Both reports are in the log, so the one with zero length did reach the host and was
        // dropped there, not inside the module.
        QCOMPARE(logcapture::count(QStringLiteral("PluginManager::request \"RdRender\"")), 2);
    }

    // The session's broadcasts: a SIP registration at the registrar, then personal data.
    void sessionBroadcasts()
    {
        KamailioRegistrar registrar {QStringLiteral("pw-5151")};
        QVERIFY(registrar.start());
        QVERIFY(profiletest::setDefaultProfile(profiletest::registrarProfile(registrar)));
        // The loopback address keeps attempts to reach the IM server on this machine.
        QVERIFY(profiletest::setDefaultProfile(
            {{QStringLiteral("im_server"), QStringLiteral("127.0.0.1")}, {QStringLiteral("im_server_port"), profiletest::closedLoopbackPort()}}));
        AcccConfig account;
        // Read after the profile has been changed, so that the account handed to the SDK carries
        // the registrar's settings.
        PhoneSettings::instance()->getDefaultServerSettings(account);
        KorvanePhoneSDK::instace()->setAccStore(account);
        AppState *session = AppState::instace();
        // Has to exist before the registration starts, or a quick result could be missed.
        QSignalSpy results(session, &AppState::registerResult);

        profiletest::registerAdapterAt(registrar, QStringLiteral("1001"));
        QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), kSipTimeoutMs);
        QCOMPARE(results.first().first().toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(testmodules::commands(QStringLiteral("echo"), QStringLiteral("registerSipSuccess")).size(), 1,
                                  kWaitMs);
        const QJsonObject registered = testmodules::commands(QStringLiteral("echo"), QStringLiteral("registerSipSuccess")).first();
        // A broadcast keeps "model_*" as its command on arrival, so a module can tell it from a
        // command sent to its own name.
        QCOMPARE(registered.value(QStringLiteral("command")).toString(), QStringLiteral("model_*"));
        const QJsonObject data = registered.value(QStringLiteral("data")).toObject();
        // Only the start is compared: the uid has to begin with the account's number, but may
        // carry more behind it.
        QVERIFY2(data.value(QStringLiteral("uid")).toString().startsWith(QLatin1String("1001")), qPrintable(data.value(QStringLiteral("uid")).toString()));
        QCOMPARE(data.value(QStringLiteral("domain")).toString(), session->getAuthInfo()->domain());
        QTRY_COMPARE_WITH_TIMEOUT(testmodules::commands(QStringLiteral("RdRender"), QStringLiteral("registerSipSuccess")).size(), 1,
                                  kWaitMs);

        session->setPersonalData(QStringLiteral(R"({"nick": "Ada", "room": 7})"));
        // Text that is no JSON object is still broadcast: the second command arrives with an empty
        // "personal_data" instead of being held back, so two commands are expected.
        session->setPersonalData(QStringLiteral("not an object"));
        QTRY_COMPARE_WITH_TIMEOUT(testmodules::commands(QStringLiteral("echo"), QStringLiteral("setPersonalData")).size(), 2, kWaitMs);
        const QList<QJsonObject> personal = testmodules::commands(QStringLiteral("echo"), QStringLiteral("setPersonalData"));
        QCOMPARE(personal.at(0).value(QStringLiteral("data")).toObject().value(QStringLiteral("personal_data")).toObject(),
                 (QJsonObject {{QStringLiteral("nick"), QStringLiteral("Ada")}, {QStringLiteral("room"), 7}}));
        QCOMPARE(personal.at(1).value(QStringLiteral("data")).toObject().value(QStringLiteral("personal_data")).toObject(),
                 QJsonObject());

        // Cleared so that the "true" of the registration is not taken for the answer to the next
        // step.
        results.clear();
        session->unRegisterAll();
        // The registrar may stop only after this, as it still has to answer the removal of the
        // registration.
        QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty() && !results.last().first().toBool(), kSipTimeoutMs);
        registrar.stop();
    }

    // clearSurplusFile: only the regular files directly in the folder, never through a link.
    void clearSurplusFile()
    {
        // Stands for a place the clean-up must not reach. The link made below leads here from
        // inside the folder.
        QTemporaryDir outside;
        QTemporaryDir folder;
        const auto write = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
        };
        QVERIFY(write(outside.filePath(QStringLiteral("precious.txt"))));
        QVERIFY(write(folder.filePath(QStringLiteral("keep.txt"))));
        QVERIFY(write(folder.filePath(QStringLiteral("drop.txt"))));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
        QVERIFY(write(folder.filePath(QStringLiteral("sub/inner.txt"))));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("precious.txt")), folder.filePath(QStringLiteral("link.txt"))));

        // The list names the files to keep, and the path is the folder to clear. Of its five
        // entries just "drop.txt" is both a regular file and not named.
        m_host->clearSurplusFile({QStringLiteral("keep.txt")}, folder.path());
        // QDir::System makes the list include entries such as dangling links, so a link whose
        // target had been deleted would still be listed here. That is why the target gets its own
        // check below.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 (QStringList {QStringLiteral("keep.txt"), QStringLiteral("link.txt"), QStringLiteral("sub")}));
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("sub/inner.txt"))));
        QVERIFY(QFileInfo::exists(outside.filePath(QStringLiteral("precious.txt"))));
    }

    // Last: it fills the handler table for the rest of the process.
    void handlers()
    {
        // The handlers keep a reference to this list and stay in the host's table after the method
        // returns, so no test that comes later may make echo send a report.
        QStringList ran;
        // Gives back a number that is not negative and grows with each registration; -1 stands for
        // a refusal.
        const int first = m_host->registerModReqHandles(QStringLiteral("echo"), [&ran](const char *name, void *in,
                                                                                       unsigned long inLen, void *,
                                                                                       unsigned long *) {
            // The host hands the module's report on as a plain pointer, and the handler has to
            // know that it is a QJsonObject. It changes the report in place.
            auto *report = static_cast<QJsonObject *>(in);
            report->insert(QStringLiteral("seen"), true);
            ran.append(QStringLiteral("first %1 %2").arg(QLatin1String(name)).arg(inLen));
        });
        const int second = m_host->registerModReqHandles(QStringLiteral("echo"), [&ran](const char *, void *in,
                                                                                        unsigned long, void *,
                                                                                        unsigned long *) {
            // Finds the mark left by the first handler, which proves that both work on the same
            // object, one after the other in the order of registration.
            const bool seen = static_cast<QJsonObject *>(in)->value(QStringLiteral("seen")).toBool();
            ran.append(QStringLiteral("second seen=%1").arg(QLatin1String(seen ? "true" : "false")));
        });
        QVERIFY(first >= 0 && second > first);
        QVERIFY(m_host->commandMod(QStringLiteral("echo"), moduleCommand(QStringLiteral("echo"), {})));
        QCOMPARE(ran, (QStringList {QStringLiteral("first echo 16"), QStringLiteral("second seen=true")}));
        QCOMPARE(testmodules::calls(QStringLiteral("echo")).last().detail, QStringLiteral("true"));

        // Fill the table; the 51st registration is refused and its handler never runs.
        int taken = 0;
        // Runs until the host refuses. How many are taken depends on what earlier tests have
        // registered, so the count is only required to be above zero.
        while (m_host->registerModReqHandles(QStringLiteral("filler"), [](const char *, void *, unsigned long, void *, unsigned long *) { }) >= 0)
            ++taken;
        QVERIFY(taken > 0);
        bool refusedRan = false;
        QCOMPARE(m_host->registerModReqHandles(QStringLiteral("late"), [&refusedRan](const char *, void *, unsigned long, void *,
                                                                                      unsigned long *) { refusedRan = true; }),
                 -1);
        QJsonObject report;
        // A refused name has no handler at all, so the request is answered with false.
        QVERIFY(!m_host->request("late", &report, sizeof(QJsonObject), nullptr, nullptr));
        QVERIFY(!refusedRan);
        ran.clear();
        // A full table still serves those already in it: both handlers of echo run once more.
        QVERIFY(m_host->commandMod(QStringLiteral("echo"), moduleCommand(QStringLiteral("echo"), {})));
        QCOMPARE(ran.size(), 2);
    }

    // A library that anyone may write is swapped in and out under a trusted library's name while
    // the folder is loaded: what was checked is what is loaded, so the other one never runs. Each
    // round names the pair anew, as the loader takes a name it has loaded for that library again.
    // Last of all: the copies it loads journal their calls under the tags of the program's own
    // default modules, which the checks above count.
    void theLibraryLoadedIsTheOneChecked()
    {
        QTemporaryDir place;
        QVERIFY(place.isValid());
        const QString folder = place.filePath(QStringLiteral("mods"));
        QVERIFY(QDir().mkdir(folder));
        const QString trusted = place.filePath(QStringLiteral("trusted.so"));
        const QString writable = place.filePath(QStringLiteral("writable.so"));
        QVERIFY(QFile::copy(PluginManager::modsFolder() + QStringLiteral("libtestmod_defaulta.so"), trusted));
        QVERIFY(QFile::copy(PluginManager::modsFolder() + QStringLiteral("libtestmod_defaultb.so"), writable));
        // The modes are set outright so that they do not depend on the copy or the umask: the
        // folder and one library pass the check, and the other, at 0757, is of the kind that
        // modulesOnlyFromTrustedPlaces() expects to be refused.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(trusted).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(writable).constData(), 0757), 0);
        // The modules stay, as the host keeps those it loads.
        static auto *kept = new QList<TavModInterface *>;
        // The program's own mods folder holds the other library as well, loaded at start.
        const int before = testmodules::callNames(QStringLiteral("defaultb")).size();
        int loaded = 0;
        // Up to 100 tries, since the swap has to fall between check and load to matter. The loop
        // ends early once "defaultb" gains a call, as that already decides the result.
        for (int round = 0; round < 100 && testmodules::callNames(QStringLiteral("defaultb")).size() == before;
             ++round) {
            const QByteArray name = QFile::encodeName(folder + QStringLiteral("/libround%1.so").arg(round));
            const QByteArray other = QFile::encodeName(place.filePath(QStringLiteral("other%1.so").arg(round)));
            // Hard links give the same two files new names in each round, with their modes
            // unchanged and without copying. Both names lie on one file system, which links and
            // the exchange below need.
            QCOMPARE(::link(QFile::encodeName(trusted).constData(), name.constData()), 0);
            QCOMPARE(::link(QFile::encodeName(writable).constData(), other.constData()), 0);
            std::atomic<bool> stop {false};
            // RENAME_EXCHANGE swaps the two names in one step, so the name in the folder is there
            // at each moment and just the file behind it changes. With a plain rename the loader
            // could find nothing at all.
            std::thread swapper([&] {
                while (!stop.load())
                    ::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, other.constData(), RENAME_EXCHANGE);
            });
            // Can be empty in a round where the writable library was the one found and refused.
            for (const PluginManager::LoadedMod &mod : PluginManager::loadMods(folder)) {
                kept->append(mod.module);
                ++loaded;
            }
            stop = true;
            // Joined before the names are removed, as the thread would otherwise go on swapping
            // them during the clean-up.
            swapper.join();
            // After any number of swaps both names still exist, so both can be removed, and the
            // folder is empty again for the next round's single library.
            QCOMPARE(::unlink(name.constData()), 0);
            QCOMPARE(::unlink(other.constData()), 0);
        }
        // Without this the test would also pass if the loader had refused each round, and nothing
        // would have been shown about what it loads.
        QVERIFY(loaded > 0);
        QCOMPARE(testmodules::callNames(QStringLiteral("defaultb")).size(), before);
    }
};

FD_TEST_MAIN(TestPluginManager)
#include "tst_pluginmanager.moc"
