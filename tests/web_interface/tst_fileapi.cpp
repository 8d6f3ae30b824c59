/*
 * Tests the file plug-in from both sides: by direct calls to the FileAPI singleton and through the
 * JavaScript library a page loads. A FilePage runs that library in a QJSEngine, queues the scripts
 * the host emits and runs them after the call, so an answer takes the same path as in a view.
 * ask() wraps one direct call and returns what the page received; the tests compare that text
 * exactly, let the library parse it, and then look at the disk. initTestCase() must run first
 * because it finds the temporary root on which init() builds a fresh work folder and page.
 */
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "web_interface/cordova.h"
#include "web_interface/fileapi.h"
#include "web_interface/pluginregistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJSEngine>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QtTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// The two callback ids form one pair, even for success and odd for error, because the page's
// callback finds the pair with id - id % 2: 11 - 1 gives 10. A success id that is odd would clear
// the wrong slots.
const int kSuccess = 10;
const int kError = 11;

// A file that cannot be opened gives a marker instead of an empty array, so a comparison tells a
// missing file from an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

// Creates the file or replaces its content, and is true only if all bytes were accepted. The
// folder must already exist. The file is closed on return, so the plug-in sees the full content.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file below folder with its content, to show that nothing there changed.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // Keyed by full path, so two snapshots compare equal whatever order the file system lists them
    // in.
    QMap<QString, QByteArray> files;
    // Hidden and System bring in dot files and broken links, so a stray entry of either kind shows
    // up too. Links to folders are listed but not entered, which keeps the walk finite.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, QFileInfo(path).isDir() ? QByteArray("<dir>") : readAll(path));
    }
    return files;
}

// A page as the bridge leaves it: the file library loaded over a Cordova object whose exec calls
// the plug-in as a view does and whose callback records the answers the host runs in the page.
struct FilePage
{
    QJSEngine engine;
    // Scripts the host wants run in the page, oldest first. They wait here until drain() evaluates
    // them.
    QStringList pending;
    // Kept for the destructor: the slot captures this, while the Cordova singleton it listens to
    // lives on after the page. Without the disconnect, the next answer would append to a destroyed
    // list.
    QMetaObject::Connection connection;

    FilePage()
    {
        engine.installExtensions(QJSEngine::ConsoleExtension);
        // An engine may delete a QObject that has no parent once its wrapper is garbage collected.
        // The plug-in is a singleton used by page after page, so ownership has to stay in C++
        // before newQObject() wraps it.
        QQmlEngine::setObjectOwnership(FileAPI::instance(), QQmlEngine::CppOwnership);
        engine.globalObject().setProperty(QStringLiteral("host"), engine.newQObject(FileAPI::instance()));
        // exec() stores the success and error functions in two neighbouring slots and passes their
        // indexes as the first two arguments of the host method. callback() records the answer,
        // then empties both slots before it runs the function, so a pair answers once and the
        // function may call exec() again. The array never shrinks, so ids are not reused. hit is
        // declared but left undefined, so that reading it later is no error.
        engine.evaluate(QStringLiteral(
            "var window = this; var hit;"
            "var Cordova = { answers: [], callbacks: [],"
            "  callback: function (id) {"
            "    this.answers.push({ id: id, args: Array.prototype.slice.call(arguments, 1) });"
            "    var fn = this.callbacks[id]; var pair = id - id % 2;"
            "    this.callbacks[pair] = this.callbacks[pair + 1] = undefined;"
            "    if (typeof fn === 'function') fn.apply(null, this.answers[this.answers.length - 1].args); },"
            "  addConstructor: function (name, constructor) { this.plugin = name; constructor(); },"
            "  exec: function (ok, fail, plugin, func, params) {"
            "    var id = this.callbacks.length; this.callbacks[id] = ok; this.callbacks[id + 1] = fail;"
            "    host[func].apply(host, [id, id + 1].concat(params)); return true; } };"));
        QFile library(QStringLiteral(":/pluginjs/file.js"));
        if (!library.open(QIODevice::ReadOnly))
            qFatal("no file.js");
        const QJSValue loaded = engine.evaluate(QString::fromUtf8(library.readAll()), QStringLiteral("file.js"));
        // Without its library a page can test nothing, so a script error here ends the whole run
        // instead of failing test after test.
        if (loaded.isError())
            qFatal("file.js: %s", qPrintable(loaded.toString()));
        // Answers run once the call has returned, as a view runs them.
        connection = QObject::connect(Cordova::instance(), &Cordova::javaScriptExecNeeded,
                                      [this](const QString &js, QObject *) { pending.append(js); });
    }
    ~FilePage() { QObject::disconnect(connection); }

    // Returns the value of the script itself. Answers run afterwards and can only be seen through
    // what they leave in the page, such as Cordova.answers or a global variable.
    QJSValue run(const QString &script)
    {
        const QJSValue result = engine.evaluate(script);
        drain();
        return result;
    }

    void drain()
    {
        // An answer may run a callback that calls the host again and so appends to the list while
        // it is being worked through. Taking the first entry out before evaluating it keeps the
        // order and needs no iterator; the loop ends when a whole chain of calls has finished.
        while (!pending.isEmpty()) {
            const QJSValue result = engine.evaluate(pending.takeFirst());
            if (result.isError())
                qWarning().noquote() << "answer failed:" << result.toString();
        }
    }

    // Only evaluates and does not drain, so it suits reading state; a script that calls the host
    // belongs in run().
    QJSValue value(const QString &expression) { return engine.evaluate(expression); }
};

// One answer to a direct call of the plug-in: which id, and the expression text (null: none).
struct Answer
{
    // Stays -1 when nothing was answered, which matches neither kSuccess nor kError.
    int id = -1;
    QString text;
    // Number of answers to the call, not just whether there was one, so that a call answering
    // twice, or on both callbacks, is noticed.
    int count = 0;
};
} // namespace

// Qt Test runs initTestCase() once and init() before each test function and each of its data rows.
// A row may therefore change or destroy the work folder freely, but whatever it does to the
// temporary root itself must be put right again.
class TestFileApi : public QObject
{
    Q_OBJECT
    QString m_temp;    // the temporary file system's real root
    QString m_work;    // a fresh folder inside it for each test
    QString m_outside; // beside the roots; nothing may change there
    // The page that ask() and parsed() work on. JavaScript values taken from it belong to its
    // engine and are of no use after the next reset().
    QScopedPointer<FilePage> m_page;

    Answer ask(const std::function<void(FileAPI *)> &call);
    // The answer read by the page library: its values as the callback receives them.
    QJSValue parsed(const Answer &answer);

private slots:
    void initTestCase();
    void init();

    void requestFileSystem_data();
    void requestFileSystem();
    void temporaryRootIsTheUsersOwn();
    void answers_data();
    void answers();
    void write_data();
    void write();
    void confinement_data();
    void confinement();
    void hostileNamesArriveExactly();
    void pageLibraryRoundTrip();
};

void TestFileApi::initTestCase()
{
    // Installed before the plug-in is first used, since write() later asks what the log contains.
    logcapture::install();
    const QString home = TestEnvironment::current()->home();
    // The shared temporary folder apart from the home folder, so that the home holds a place
    // outside both roots.
    QVERIFY(QDir().mkpath(home + QStringLiteral("/tmp")));
    // QDir::tempPath() reads TMPDIR, so this has to be set before anything asks for a temporary
    // folder. temporaryRootIsTheUsersOwn() compares the plug-in's root with this path.
    qputenv("TMPDIR", QFile::encodeName(home + QStringLiteral("/tmp")));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/MyDocs")));
    // The home folder is resolved first and the name added after, because canonicalFilePath()
    // gives an empty string for a path that does not exist yet, and the outside folder is only
    // made in init().
    m_outside = QFileInfo(home).canonicalFilePath() + QStringLiteral("/outside");
    // The name a page uses must lead to the same object the tests call directly; otherwise the
    // direct calls would prove nothing about the page's calls.
    QVERIFY(PluginRegistry::getRegistry()->getPlugin(QStringLiteral("com.cordova.File")) == FileAPI::instance());
    // The temporary root, as the plug-in names it.
    m_page.reset(new FilePage);
    const Answer answer = ask([](FileAPI *api) { api->requestFileSystem(kSuccess, kError, 0, 0); });
    // Captures the third argument, the root path. For FileSystem.cast( 'temporary', 'x', '/home/x'
    // ) without the last space it would yield /home/x. The pattern is anchored at both ends, so
    // extra text in the answer fails too.
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^FileSystem.cast\\( 'temporary', '[^']*', '([^']*)'\\)$"))
              .match(answer.text);
    QVERIFY2(match.hasMatch(), qPrintable(answer.text));
    // Resolved to the path without links. Later tests expect m_temp literally in the answers, so
    // the plug-in has to name the root in this same form.
    m_temp = QFileInfo(match.captured(1)).canonicalFilePath();
    QVERIFY(!m_temp.isEmpty());
}

// Rebuilds the known starting state. The outside files are written anew as well, so damage done by
// one failed test does not carry over into the next one's snapshot.
void TestFileApi::init()
{
    m_work = m_temp + QStringLiteral("/work");
    QVERIFY(QDir().mkpath(m_outside + QStringLiteral("/folder")));
    QVERIFY(writeFile(m_outside + QStringLiteral("/secret.txt"), "secret"));
    QVERIFY(writeFile(m_outside + QStringLiteral("/folder/inner.txt"), "inner"));
    // Has to come before the links are made: QFile::link() fails when the name is already taken,
    // as it would be by the links of the test before.
    QDir(m_work).removeRecursively();
    QVERIFY(QDir().mkpath(m_work + QStringLiteral("/dir/sub")));
    QVERIFY(QDir().mkpath(m_work + QStringLiteral("/empty")));
    QVERIFY(writeFile(m_work + QStringLiteral("/a.txt"), "alpha"));
    QVERIFY(writeFile(m_work + QStringLiteral("/x.tar.gz"), "\x1f\x8b packed"));
    QVERIFY(writeFile(m_work + QStringLiteral("/dir/b.txt"), "beta"));
    // A hidden file and a capitalised name make the listing rules visible: .hidden must not
    // appear, and Zeta.txt must come after sub, although 'Z' sorts before 'b' by character code.
    QVERIFY(writeFile(m_work + QStringLiteral("/dir/.hidden"), "h"));
    QVERIFY(writeFile(m_work + QStringLiteral("/dir/Zeta.txt"), "z"));
    // Two ways out of the root: a link to an existing folder, and a link whose target does not
    // exist. Creating a file through the second would make new.txt outside, which a check for
    // existing paths alone would not notice.
    QVERIFY(QFile::link(m_outside, m_work + QStringLiteral("/out")));
    QVERIFY(QFile::link(m_outside + QStringLiteral("/new.txt"), m_work + QStringLiteral("/dangling")));
    // The new page is built before the old one is destroyed, so for a moment both listen for
    // answers. Nothing may be asked in between.
    m_page.reset(new FilePage);
    // Every test starts with the temporary file system only.
    ask([](FileAPI *api) { api->requestFileSystem(kSuccess, kError, 0, 0); });
}

// Makes one direct call and collects what reached the page. Only answers emitted before the call
// returns, or set off while draining, are seen. The ids 10 and 11 normally have no function
// registered, so the page merely records the answer.
Answer TestFileApi::ask(const std::function<void(FileAPI *)> &call)
{
    // Emptied first, so that count and the first answer belong to this call and not to an earlier
    // one.
    m_page->run(QStringLiteral("Cordova.answers = [];"));
    call(FileAPI::instance());
    m_page->drain();
    Answer answer;
    const QJSValue answers = m_page->value(QStringLiteral("Cordova.answers"));
    answer.count = answers.property(QStringLiteral("length")).toInt();
    // Without an answer the defaults remain, and an answer without arguments leaves text null. A
    // null QString compares equal to an empty one, which is how the rows expecting QString() pass.
    if (answer.count > 0) {
        const QJSValue first = answers.property(0);
        answer.id = first.property(QStringLiteral("id")).toInt();
        const QJSValue args = first.property(QStringLiteral("args"));
        if (args.property(QStringLiteral("length")).toInt() > 0)
            answer.text = args.property(0).toString();
    }
    return answer;
}

QJSValue TestFileApi::parsed(const Answer &answer)
{
    // The text goes in as an argument and is not pasted into a script, so quotes and line ends in
    // it reach the parser unchanged. The result is an array: "3, 3" gives two values, an entry
    // gives one.
    return m_page->value(QStringLiteral("FileAnswer.parse")).call({answer.text});
}

void TestFileApi::requestFileSystem_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");

    const QString persistent = FileAPI::persistentRootPath();
    // This row and the next sit on both sides of the size limit: 9999 is granted, 10000 is
    // refused. The second argument is the last part of the root path.
    QTest::newRow("temporary, 9999") << 0 << qulonglong(9999) << kSuccess
                                     << "FileSystem.cast( 'temporary', '" + QFileInfo(m_temp).fileName() + "', '"
            + m_temp + "')";
    // Texts are compared character by character, so the missing space before the closing bracket
    // here is part of what is expected.
    QTest::newRow("temporary, 10000") << 0 << qulonglong(10000) << kError
                                      << "FileException.cast( FileException.QUOTA_EXCEEDED_ERR)";
    QTest::newRow("persistent") << 1 << qulonglong(0) << kSuccess
                                << "FileSystem.cast( 'persistent', 'persistent', '" + persistent + "')";
    QTest::newRow("type 2") << 2 << qulonglong(0) << kError << "FileException.cast( FileException.SYNTAX_ERR )";
}

void TestFileApi::requestFileSystem()
{
    QFETCH(int, type);
    QFETCH(qulonglong, size);
    QFETCH(int, id);
    QFETCH(QString, text);

    const Answer answer = ask([&](FileAPI *api) { api->requestFileSystem(kSuccess, kError, type, size); });
    QCOMPARE(answer.count, 1);
    QCOMPARE(answer.id, id);
    QCOMPARE(answer.text, text);
    const QJSValue value = parsed(answer).property(0);
    // A positive code shows that the library knew the error's name; an undefined code would turn
    // into 0. There is no root to look at, so error rows end here.
    if (id == kError) {
        QVERIFY(value.property(QStringLiteral("code")).toInt() > 0);
        return;
    }
    const QString root = value.property(QStringLiteral("root")).property(QStringLiteral("fullPath")).toString();
    QVERIFY(QFileInfo(root).isDir());
    QCOMPARE(value.property(QStringLiteral("root")).property(QStringLiteral("isDirectory")).toBool(), true);
    // Each root is its own parent: nothing above it is the page's.
    const Answer parent = ask([&](FileAPI *api) { api->getParent(kSuccess, kError, root); });
    // The parent's name comes from the root path itself, so the answer to getParent() must
    // describe the very folder that was asked about.
    QCOMPARE(parent.text, "DirectoryEntry.cast( '" + QDir(root).dirName() + "', '" + root + "' )");
}

namespace {
// One call with its expected answer. The work folder is passed in when the call runs, because the
// list is built once while the folder is known only to the test object.
struct Case
{
    // Not just a label: answers() compares it with fixed strings to choose the checks on disk.
    // Renaming a tag here without changing it there silently drops those checks.
    const char *tag;
    std::function<void(FileAPI *, const QString &work)> call;
    int id;
    // The answer; "%w" stands for the work folder, "%b(text)" for the Base64 of text.
    QString text;
};

// The error depends on the kind of call. In confinement_data(), lookups and reads of places
// outside expect NOT_FOUND, writes and removals NO_MODIFICATION_ALLOWED, and copies and moves
// INVALID_MODIFICATION.
const QString kNotFound = QStringLiteral("FileException.cast( FileException.NOT_FOUND_ERR )");
const QString kInvalid = QStringLiteral("FileException.cast( FileException.INVALID_MODIFICATION_ERR )");
const QString kNoModification = QStringLiteral("FileException.cast( FileException.NO_MODIFICATION_ALLOWED_ERR )");

const QVector<Case> &cases()
{
    // Built on the first call and kept, so the references handed out stay valid and an index means
    // the same case in answers_data() and answers().
    static const QVector<Case> list {
        {"getDirectory of a file URL",
         [](FileAPI *api, const QString &w) {
             // This method takes plain paths: the URL of an existing folder is an encoding error,
             // while the next case passes the same folder as a path and succeeds.
             api->getDirectory(kSuccess, kError, QUrl::fromLocalFile(w + "/dir").toString(), {});
         },
         kError, QStringLiteral("FileException.cast( FileException.ENCODING_ERR )")},
        {"getDirectory of the plain path",
         [](FileAPI *api, const QString &w) { api->getDirectory(kSuccess, kError, w + "/dir", {}); }, kSuccess,
         QStringLiteral("DirectoryEntry.cast( 'dir', '%w/dir' )")},
        {"getDirectory creates one level",
         [](FileAPI *api, const QString &w) { api->getDirectory(kSuccess, kError, w + "/new", {{"create", true}}); },
         kSuccess, QStringLiteral("DirectoryEntry.cast( 'new', '%w/new' )")},
        {"getDirectory two missing levels",
         [](FileAPI *api, const QString &w) {
             // Only the last level may be created. The folder new is missing again here, although
             // the case before made it, because init() rebuilds the work folder for each row.
             api->getDirectory(kSuccess, kError, w + "/new/deeper", {{"create", true}});
         },
         kError, kNoModification},
        {"getDirectory of a file",
         [](FileAPI *api, const QString &w) { api->getDirectory(kSuccess, kError, w + "/a.txt", {}); }, kError,
         QStringLiteral("FileException.cast( FileException.TYPE_MISMATCH_ERR )")},
        {"getFile create exclusive on an existing file",
         [](FileAPI *api, const QString &w) {
             // exclusive turns an existing file into an error. The case after this one leaves it
             // out and gets the existing file back.
             api->getFile(kSuccess, kError, w + "/a.txt", {{"create", true}, {"exclusive", true}});
         },
         kError, QStringLiteral("FileException.cast( FileException.PATH_EXISTS_ERR )")},
        {"getFile create on an existing file",
         [](FileAPI *api, const QString &w) { api->getFile(kSuccess, kError, w + "/a.txt", {{"create", true}}); },
         kSuccess, QStringLiteral("FileEntry.cast( 'a.txt', '%w/a.txt' )")},
        {"getFile missing", [](FileAPI *api, const QString &w) { api->getFile(kSuccess, kError, w + "/no.txt", {}); },
         kError, kNotFound},
        {"getFile create in a file's place of a folder",
         [](FileAPI *api, const QString &w) { api->getFile(kSuccess, kError, w + "/dir", {{"create", true}}); },
         kError, kNoModification},
        {"resolve a folder URL",
         [](FileAPI *api, const QString &w) {
             // The slash at the end of the URL must not reach the answer: the name is still dir,
             // not empty, and the path has no trailing slash.
             api->resolveLocalFileSystemURL(kSuccess, kError, QUrl::fromLocalFile(w + "/dir/").toString());
         },
         kSuccess, QStringLiteral("DirectoryEntry.cast( 'dir', '%w/dir' )")},
        {"resolve a web URL",
         [](FileAPI *api, const QString &) {
             api->resolveLocalFileSystemURL(kSuccess, kError, "http://127.0.0.1/a.txt");
         },
         kError, QStringLiteral("FileException.cast( FileException.TYPE_MISMATCH_ERR )")},
        {"readAsText", [](FileAPI *api, const QString &w) { api->readAsText(kSuccess, kError, w + "/a.txt"); },
         kSuccess, QStringLiteral("'%b(alpha)'")},
        {"readAsDataURL of a known suffix",
         [](FileAPI *api, const QString &w) { api->readAsDataURL(kSuccess, kError, w + "/a.txt"); }, kSuccess,
         QStringLiteral("'data:text/plain;base64,%b(alpha)'")},
        {"readAsDataURL of x.tar.gz",
         [](FileAPI *api, const QString &w) { api->readAsDataURL(kSuccess, kError, w + "/x.tar.gz"); }, kSuccess,
         QStringLiteral("'data:;base64,%b(\x1f\x8b packed)'")},
        {"readAsDataURL of content:",
         [](FileAPI *api, const QString &) { api->readAsDataURL(kSuccess, kError, "content://media/1"); }, kError,
         QStringLiteral("FileException.cast( FileException.NOT_READABLE_ERR )")},
        {"readAsText of a folder",
         [](FileAPI *api, const QString &w) { api->readAsText(kSuccess, kError, w + "/dir"); }, kError,
         QStringLiteral("FileException.cast( FileException.NOT_READABLE_ERR )")},
        {"readAsDataURL of a file over the limit",
         [](FileAPI *api, const QString &w) {
             // One byte more than the limit, the smallest size that must be refused. resize()
             // changes the file at once, so it does not matter that big is still open during the
             // call.
             QFile big(w + "/big.bin");
             if (big.open(QIODevice::WriteOnly))
                 big.resize(FileAPI::kReadLimit + 1); // sparse: nothing is written
             api->readAsDataURL(kSuccess, kError, w + "/big.bin");
         },
         kError, QStringLiteral("FileException.cast( FileException.NOT_READABLE_ERR )")},
        {"readEntries of an empty folder",
         [](FileAPI *api, const QString &w) { api->readEntries(kSuccess, kError, w + "/empty"); }, kSuccess,
         QStringLiteral("new Array()")},
        {"readEntries without hidden entries, case ignored",
         [](FileAPI *api, const QString &w) { api->readEntries(kSuccess, kError, w + "/dir"); }, kSuccess,
         QStringLiteral("new Array(FileEntry.cast('b.txt','%w/dir/b.txt'),DirectoryEntry.cast('sub','%w/dir/sub/'),"
                        "FileEntry.cast('Zeta.txt','%w/dir/Zeta.txt'))")},
        {"getMetadata missing",
         [](FileAPI *api, const QString &w) { api->getMetadata(kSuccess, kError, w + "/no.txt"); }, kError,
         kNotFound},
        {"remove a non-empty folder",
         [](FileAPI *api, const QString &w) { api->remove(kSuccess, kError, w + "/dir"); }, kError, kInvalid},
        {"remove an empty folder", [](FileAPI *api, const QString &w) { api->remove(kSuccess, kError, w + "/empty"); },
         kSuccess, QString()},
        {"remove missing", [](FileAPI *api, const QString &w) { api->remove(kSuccess, kError, w + "/no.txt"); },
         kError, kNoModification},
        {"remove the temporary root",
         [](FileAPI *api, const QString &w) { api->remove(kSuccess, kError, w + "/.."); }, kError, kNoModification},
        {"truncate", [](FileAPI *api, const QString &w) { api->truncate(kSuccess, kError, w + "/a.txt", 3); },
         kSuccess, QStringLiteral("3, 3")},
        {"truncate missing",
         [](FileAPI *api, const QString &w) { api->truncate(kSuccess, kError, w + "/no.txt", 3); }, kError,
         QStringLiteral("FileException.cast( FileException.NOT_FOUND_ERR ), 0, 0")},
        {"copyFile onto an existing target",
         [](FileAPI *api, const QString &w) { api->copyFile(kSuccess, kError, w + "/dir/b.txt", w, "a.txt"); },
         kError, kInvalid},
        {"copyFile into a missing folder",
         [](FileAPI *api, const QString &w) { api->copyFile(kSuccess, kError, w + "/a.txt", w + "/nowhere", ""); },
         kError, kNotFound},
        {"copyFile under a new name",
         [](FileAPI *api, const QString &w) { api->copyFile(kSuccess, kError, w + "/a.txt", w + "/dir", "c.txt"); },
         kSuccess, QStringLiteral("FileEntry.cast( 'c.txt', '%w/dir/c.txt' )")},
        {"moveFile onto itself",
         [](FileAPI *api, const QString &w) { api->moveFile(kSuccess, kError, w + "/a.txt", w, ""); }, kError,
         kInvalid},
        {"moveFile over an existing target",
         [](FileAPI *api, const QString &w) { api->moveFile(kSuccess, kError, w + "/a.txt", w + "/dir", "b.txt"); },
         kSuccess, QStringLiteral("FileEntry.cast( 'b.txt', '%w/dir/b.txt' )")},
        {"copyDir into its own subfolder",
         [](FileAPI *api, const QString &w) { api->copyDir(kSuccess, kError, w + "/dir", w + "/dir/sub", ""); },
         kError, kInvalid},
        {"copyDir", [](FileAPI *api, const QString &w) { api->copyDir(kSuccess, kError, w + "/dir", w, "copy"); },
         kSuccess, QStringLiteral("DirectoryEntry.cast( 'copy', '%w/copy' )")},
        {"moveDir", [](FileAPI *api, const QString &w) { api->moveDir(kSuccess, kError, w + "/dir", w + "/empty", ""); },
         kSuccess, QStringLiteral("DirectoryEntry.cast( 'dir', '%w/empty/dir' )")},
    };
    return list;
}
} // namespace

// Pages of every allowed origin reach the temporary file system: it is a folder of the user's own,
// closed to others, never the shared temporary folder where other programs keep their files.
void TestFileApi::temporaryRootIsTheUsersOwn()
{
    const QString expected
        = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/temporary");
    QCOMPARE(m_temp, QFileInfo(expected).canonicalFilePath());
    const QString shared = QFileInfo(QDir::tempPath()).canonicalFilePath();
    // The slash is added before the prefix test so that a sibling whose name merely begins alike,
    // such as /x/tmp2 beside /x/tmp, does not count as inside.
    QVERIFY(m_temp != shared && !m_temp.startsWith(shared + QLatin1Char('/')));
    // Looks at the disk anew on each call. lstat() examines a link itself instead of its target,
    // and -1 stands for a missing entry or another owner, so comparing with 0700 checks existence,
    // owner and permissions together.
    const auto mode = [&] {
        struct stat status = {};
        return ::lstat(QFile::encodeName(m_temp).constData(), &status) == 0 && status.st_uid == ::geteuid()
            ? int(status.st_mode & 07777)
            : -1;
    };
    QCOMPARE(mode(), 0700);
    // Opened by someone, closed again at the next request.
    QVERIFY(::chmod(QFile::encodeName(m_temp).constData(), 0777) == 0);
    Answer answer = ask([](FileAPI *api) { api->requestFileSystem(kSuccess, kError, 0, 0); });
    QCOMPARE(answer.id, kSuccess);
    QCOMPARE(mode(), 0700);
    // Made again when gone.
    QVERIFY(QDir(m_temp).removeRecursively());
    answer = ask([](FileAPI *api) { api->requestFileSystem(kSuccess, kError, 0, 0); });
    QCOMPARE(answer.id, kSuccess);
    QCOMPARE(mode(), 0700);
    // A link in its place leads wherever someone wants: refused.
    QVERIFY(QDir(m_temp).removeRecursively());
    // The link needs the name to be free, hence the removal just before. Following it would hand
    // the outside folder to pages as their root.
    QVERIFY(QFile::link(m_outside, m_temp));
    answer = ask([](FileAPI *api) { api->requestFileSystem(kSuccess, kError, 0, 0); });
    QCOMPARE(answer.id, kError);
    QCOMPARE(answer.text, QStringLiteral("FileException.cast( FileException.NOT_FOUND_ERR )"));
    // Removes the link and not the folder it points to. The request after it puts a real root
    // back, which the following tests build on.
    QVERIFY(QFile::remove(m_temp));
    answer = ask([](FileAPI *api) { api->requestFileSystem(kSuccess, kError, 0, 0); });
    QCOMPARE(answer.id, kSuccess);
}

void TestFileApi::answers_data()
{
    // Rows carry only the index, since a Case would have to be a registered meta type to be a
    // column of its own.
    QTest::addColumn<int>("index");
    for (int i = 0; i < cases().size(); ++i)
        QTest::newRow(cases().at(i).tag) << i;
}

// The answer texts as the page library must read them, and what each operation leaves on disk.
void TestFileApi::answers()
{
    QFETCH(int, index);
    const Case &c = cases().at(index);
    QString expected = c.text;
    expected.replace(QLatin1String("%w"), m_work);
    // The captured text ends at the first closing bracket, so a text given to %b must not contain
    // one.
    static const QRegularExpression base64(QStringLiteral("%b\\(([^)]*)\\)"));
    // Replaces one marker at a time and searches again, because each replacement shifts the
    // positions behind it. %b(alpha) becomes YWxwaGE=; Base64 has no percent sign, so the loop
    // ends. toLatin1() turns characters such as \x8b back into single bytes.
    for (QRegularExpressionMatch m = base64.match(expected); m.hasMatch(); m = base64.match(expected))
        expected.replace(m.capturedStart(), m.capturedLength(), QString::fromLatin1(m.captured(1).toLatin1().toBase64()));

    const Answer answer = ask([&](FileAPI *api) { c.call(api, m_work); });
    QCOMPARE(answer.count, 1);
    QCOMPARE(answer.id, c.id);
    QCOMPARE(answer.text, expected);
    // The library reads every answer; errors become FileExceptions.
    const QJSValue values = parsed(answer);
    QVERIFY2(!values.isError(), qPrintable(values.toString()));
    // FileException exists only inside the page's engine, so instanceof has to be evaluated there.
    // Only the first value is examined, as some errors are followed by two numbers.
    if (c.id == kError)
        QVERIFY(m_page->value(QStringLiteral("(function (v) { return v[0] instanceof FileException; })"))
                    .call({values})
                    .toBool());

    const QString tag = QString::fromLatin1(c.tag);
    if (tag == QLatin1String("truncate"))
        QCOMPARE(readAll(m_work + "/a.txt"), QByteArray("alp"));
    // A refused copy or move must leave the file as it was, not emptied by a target opened too
    // early.
    if (tag == QLatin1String("copyFile onto an existing target") || tag == QLatin1String("moveFile onto itself"))
        QCOMPARE(readAll(m_work + "/a.txt"), QByteArray("alpha"));
    if (tag == QLatin1String("moveFile over an existing target")) {
        QCOMPARE(readAll(m_work + "/dir/b.txt"), QByteArray("alpha"));
        QVERIFY(!QFile::exists(m_work + "/a.txt"));
    }
    // The refusal has to come before the first entry is copied: the subfolder that was to receive
    // the copy is still empty.
    if (tag == QLatin1String("copyDir into its own subfolder"))
        QCOMPARE(QDir(m_work + "/dir/sub").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // A copy takes visible files and empty subfolders along but leaves hidden entries behind.
    if (tag == QLatin1String("copyDir")) {
        QCOMPARE(readAll(m_work + "/copy/b.txt"), QByteArray("beta"));
        QVERIFY(QFileInfo(m_work + "/copy/sub").isDir());
        QVERIFY(!QFile::exists(m_work + "/copy/.hidden"));
    }
    if (tag == QLatin1String("moveDir")) {
        QCOMPARE(readAll(m_work + "/empty/dir/Zeta.txt"), QByteArray("z"));
        QVERIFY(!QFileInfo(m_work + "/dir/b.txt").exists());
    }
}

void TestFileApi::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<qulonglong>("position");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QByteArray>("after");

    // At position 0 the rest of the file stays: three bytes are replaced and the length remains
    // 10. The next row writes at 5, where the file ends after the new text: five old bytes and
    // three new ones make 8.
    QTest::newRow("ASCII at 0 keeps the tail") << QByteArray("0123456789") << qulonglong(0) << "abc"
                                               << QByteArray("abc3456789");
    QTest::newRow("ASCII at 5 ends the file") << QByteArray("0123456789") << qulonglong(5) << "abc"
                                              << QByteArray("01234abc");
    // Lengths count UTF-8 bytes, not characters: three characters of two bytes each after five old
    // bytes give 11, so the answer must be "11, 11".
    QTest::newRow("two-byte characters at 5") << QByteArray("0123456789") << qulonglong(5)
                                              << QString::fromUtf8("äöü") << QByteArray("01234äöü");
    QTest::newRow("a new file") << QByteArray() << qulonglong(0) << QString::fromUtf8("新") << QByteArray("新");
}

void TestFileApi::write()
{
    QFETCH(QByteArray, before);
    QFETCH(qulonglong, position);
    QFETCH(QString, data);
    QFETCH(QByteArray, after);
    const QString path = m_work + QStringLiteral("/w.txt");
    // An empty array means there is no file at all, so that row also tests that write() creates
    // one.
    if (!before.isEmpty())
        QVERIFY(writeFile(path, before));

    const Answer answer = ask([&](FileAPI *api) { api->write(kSuccess, kError, path, position, data); });
    QCOMPARE(answer.id, kSuccess);
    // Both numbers are the size of the whole file afterwards. The first row expects "10, 10",
    // although its three characters end at offset 3.
    QCOMPARE(answer.text, QStringLiteral("%1, %1").arg(after.size()));
    QCOMPARE(readAll(path), after);
    // The log tells the write, not what was written.
    QCOMPARE(logcapture::count(data), 0);
}

void TestFileApi::confinement_data()
{
    // Position in the list of calls inside confinement(). The two lists are tied together by order
    // alone, so a new call belongs at the end of both.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");

    const QString notFound = kNotFound;
    const QString noModification = kNoModification;
    QTest::newRow("readAsText /etc/passwd") << 0 << notFound;
    QTest::newRow("resolve file:///etc/passwd") << 1 << notFound;
    QTest::newRow("getDirectory <temp>/../outside") << 2 << notFound;
    QTest::newRow("readEntries through a link out") << 3 << notFound;
    QTest::newRow("readAsText through a link out") << 4 << notFound;
    QTest::newRow("getFile create through a dangling link") << 5 << notFound;
    // Writing and truncating answer an error with three values, the exception followed by two
    // zeros, as in the "truncate missing" case.
    QTest::newRow("write through a link out") << 6 << noModification + ", 0, 0";
    QTest::newRow("truncate through a link out") << 7 << noModification + ", 0, 0";
    QTest::newRow("remove through a link out") << 8 << noModification;
    QTest::newRow("removeRecursively through a link out") << 9 << noModification;
    QTest::newRow("copyFile from outside") << 10 << QString(kInvalid);
    QTest::newRow("copyFile to outside") << 11 << QString(kInvalid);
    QTest::newRow("copyFile climbing out by name") << 12 << QString(kInvalid);
    QTest::newRow("moveFile to outside") << 13 << QString(kInvalid);
    QTest::newRow("moveDir to outside") << 14 << QString(kInvalid);
    QTest::newRow("moveDir from outside") << 15 << QString(kInvalid);
    QTest::newRow("write through a dangling link") << 16 << noModification + ", 0, 0";
    // The only row that succeeds, marked by an empty text: the tree inside the root may go, and
    // the link in it must go as a link, without its target being emptied.
    QTest::newRow("removeRecursively of a tree holding a link out") << 17 << QString();
}

// Nothing outside the two roots is read, written or removed, however a page names it.
void TestFileApi::confinement()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    const QString w = m_work;
    const QString out = m_outside;
    // Placed inside dir/sub for the last row, which removes that folder recursively. It must exist
    // before the call but does not alter the outside folder.
    QVERIFY(QFile::link(out, w + QStringLiteral("/dir/sub/up")));
    const QMap<QString, QByteArray> before = snapshot(out);
    // Guards the comparison further down: two empty snapshots would be equal and prove nothing.
    QVERIFY(before.contains(out + QStringLiteral("/secret.txt")));
    // The lambdas refer to the local variables by reference, so they may only be called within
    // this function. Each row runs just one of them.
    const QVector<std::function<void(FileAPI *)>> calls {
        [&](FileAPI *api) { api->readAsText(kSuccess, kError, QStringLiteral("/etc/passwd")); },
        [&](FileAPI *api) { api->resolveLocalFileSystemURL(kSuccess, kError, QStringLiteral("file:///etc/passwd")); },
        [&](FileAPI *api) {
            // Builds a path that starts with the allowed root and then climbs out with .. parts,
            // so a plain prefix test on the text would let it through.
            api->getDirectory(kSuccess, kError, m_temp + QLatin1Char('/') + QDir(m_temp).relativeFilePath(out), {});
        },
        [&](FileAPI *api) { api->readEntries(kSuccess, kError, w + QStringLiteral("/out")); },
        [&](FileAPI *api) { api->readAsText(kSuccess, kError, w + QStringLiteral("/out/secret.txt")); },
        [&](FileAPI *api) {
            api->getFile(kSuccess, kError, w + QStringLiteral("/dangling"), {{"create", true}});
        },
        [&](FileAPI *api) { api->write(kSuccess, kError, w + QStringLiteral("/out/secret.txt"), 0, "x"); },
        [&](FileAPI *api) { api->truncate(kSuccess, kError, w + QStringLiteral("/out/secret.txt"), 0); },
        [&](FileAPI *api) { api->remove(kSuccess, kError, w + QStringLiteral("/out/secret.txt")); },
        [&](FileAPI *api) { api->removeRecursively(kSuccess, kError, w + QStringLiteral("/out/folder")); },
        [&](FileAPI *api) { api->copyFile(kSuccess, kError, out + QStringLiteral("/secret.txt"), w, QString()); },
        [&](FileAPI *api) { api->copyFile(kSuccess, kError, w + QStringLiteral("/a.txt"), out, QString()); },
        [&](FileAPI *api) {
            // The folder is allowed and only the new name climbs out, so the target has to be
            // judged after folder and name are joined.
            api->copyFile(kSuccess, kError, w + QStringLiteral("/a.txt"), w,
                          QDir(w).relativeFilePath(out) + QStringLiteral("/a.txt"));
        },
        [&](FileAPI *api) { api->moveFile(kSuccess, kError, w + QStringLiteral("/a.txt"), out, QString()); },
        [&](FileAPI *api) { api->moveDir(kSuccess, kError, w + QStringLiteral("/dir"), out, QString()); },
        [&](FileAPI *api) { api->moveDir(kSuccess, kError, out + QStringLiteral("/folder"), w, QString()); },
        [&](FileAPI *api) { api->write(kSuccess, kError, w + QStringLiteral("/dangling"), 0, "x"); },
        [&](FileAPI *api) { api->removeRecursively(kSuccess, kError, w + QStringLiteral("/dir/sub")); },
    };

    const Answer answer = ask(calls.at(index));
    QCOMPARE(answer.count, 1);
    QCOMPARE(answer.text, text);
    // The expected id follows from the text, since an empty text stands for success and the others
    // are errors.
    QCOMPARE(answer.id, text.isEmpty() ? kSuccess : kError);
    QCOMPARE(snapshot(out), before);
    if (text.isEmpty()) {
        QVERIFY(!QFileInfo::exists(w + QStringLiteral("/dir/sub")));
    } else {
        // A refused move must also leave its source in place: a.txt for the moves and copies of a
        // file, dir with its content for the move of a folder.
        QCOMPARE(readAll(w + QStringLiteral("/a.txt")), QByteArray("alpha"));
        QVERIFY(QFileInfo(w + QStringLiteral("/dir/b.txt")).isFile());
        QVERIFY(!QFileInfo::exists(w + QStringLiteral("/outside")));
    }
}

// Names are data: quotes, backslashes, line ends and script in a name reach the page exactly.
void TestFileApi::hostileNamesArriveExactly()
{
    // The second and third names would close a single or double quoted string and set hit if they
    // were pasted into a script unescaped. The first ends a line inside the string, and the fourth
    // holds U+2028 and U+2029, which JavaScript treats as line ends too.
    const QStringList names {QStringLiteral("a'b\\\"c\nd"), QStringLiteral("x');hit=1;('"),
                             QStringLiteral("y\");hit=2;(\""), QStringLiteral("sep") + QChar(0x2028) + QChar(0x2029),
                             QStringLiteral("<!--<script>hit=3<\\script>")};
    const QString folder = m_work + QStringLiteral("/hostile");
    QVERIFY(QDir().mkpath(folder));
    // Each file contains its own name in UTF-8, so the size expected further down can be worked
    // out from the name.
    for (const QString &name : names)
        QVERIFY(writeFile(folder + QLatin1Char('/') + name, name.toUtf8()));

    const Answer listed = ask([&](FileAPI *api) { api->readEntries(kSuccess, kError, folder); });
    QCOMPARE(listed.id, kSuccess);
    const QJSValue entries = parsed(listed).property(0);
    QStringList seen;
    for (int i = 0; i < entries.property(QStringLiteral("length")).toInt(); ++i)
        seen.append(entries.property(quint32(i)).property(QStringLiteral("name")).toString());
    QStringList expected = names;
    // The same order the plug-in is expected to list in, by name without regard to case, so the
    // lists can be compared entry by entry.
    std::sort(expected.begin(), expected.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QCOMPARE(seen, expected);

    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        const Answer resolved = ask([&](FileAPI *api) {
            // Fully encoded, so quotes and line ends travel as percent sequences; the plug-in has
            // to decode them to find the file and then answer with the plain name.
            api->resolveLocalFileSystemURL(kSuccess, kError, QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
        });
        QCOMPARE(resolved.id, kSuccess);
        const QJSValue entry = parsed(resolved).property(0);
        QCOMPARE(entry.property(QStringLiteral("name")).toString(), name);
        QCOMPARE(entry.property(QStringLiteral("fullPath")).toString(), path);
        const Answer file = ask([&](FileAPI *api) { api->file(kSuccess, kError, path); });
        QCOMPARE(parsed(file).property(0).property(QStringLiteral("name")).toString(), name);
        // Size in bytes, not characters: the name made of sep and two separators has 5 characters
        // but 3 + 3 + 3 = 9 bytes.
        QCOMPARE(parsed(file).property(0).property(QStringLiteral("size")).toInt(), name.toUtf8().size());
    }
    // The page declares hit without a value, and each script hidden in a name would set it to 1, 2
    // or 3.
    QVERIFY(m_page->value(QStringLiteral("hit")).isUndefined());
}

// The page's own objects drive the host: a file made, written, read back, listed, copied and
// removed through the library's entry methods, errors arriving as FileExceptions.
void TestFileApi::pageLibraryRoundTrip()
{
    // The library registers itself under this name while it loads. It must be the one
    // initTestCase() looked up in the registry, or a real page would not reach the plug-in.
    QCOMPARE(m_page->value(QStringLiteral("Cordova.plugin")).toString(), QStringLiteral("com.cordova.File"));
    // Each step starts in the callback of the one before, so the single run() drains the whole
    // chain and the log is complete when it returns. The listing is taken before copy is removed
    // and must still show it. The removal is requested before the missing file, and answers run in
    // the order they were queued, which fixes the order of the last two entries.
    m_page->run(QStringLiteral(
        "var log = [];"
        "function failed(step) { return function (e) { log.push(step + ':error:' + (e && e.code)); }; }"
        "requestFileSystem(LocalFileSystem.TEMPORARY, 0, function (fs) {"
        "  fs.root.getDirectory('work', {}, function (work) {"
        "    work.getFile('new.txt', { create: true, exclusive: true }, function (entry) {"
        "      log.push('made:' + entry.name + ':' + entry.isFile);"
        "      entry.createWriter(function (writer) {"
        "        writer.onwriteend = function () {"
        "          log.push('written:' + writer.length + ':' + writer.position);"
        "          entry.file(function (file) {"
        "            var reader = new FileReader();"
        "            reader.onloadend = function () {"
        "              log.push('read:' + reader.result);"
        "              entry.copyTo(work, 'copy.txt', function (copy) {"
        "                log.push('copied:' + copy.fullPath.substring(copy.fullPath.lastIndexOf('/') + 1));"
        "                work.createReader().readEntries(function (list) {"
        "                  log.push('listed:' + list.map(function (e) { return e.name; }).join(','));"
        "                  copy.remove(function () { log.push('removed'); }, failed('remove'));"
        "                  work.getFile('missing', {}, null, failed('missing'));"
        "                }, failed('list'));"
        "              }, failed('copy'));"
        "            };"
        "            reader.readAsText(file);"
        "          }, failed('file'));"
        "        };"
        "        writer.write('h\\u00e9llo \\u65b0');"
        "      }, failed('writer'));"
        "    }, failed('getFile'));"
        "  }, failed('work'));"
        "}, failed('fs'));"));
    // Joined with a bar because the listing entry contains commas; none of the entries contains a
    // bar.
    const QStringList log = m_page->value(QStringLiteral("log.join('|')")).toString().split(QLatin1Char('|'));
    // The text is 10 bytes long: h 1, é 2, llo 3, the space 1 and 新 3. Links are listed by name
    // even when they lead outside, as out and dangling do; confinement() shows that going through
    // them is refused.
    QCOMPARE(log, QStringList({QStringLiteral("made:new.txt:true"), QStringLiteral("written:10:10"),
                               QString::fromUtf8("read:héllo 新"), QStringLiteral("copied:copy.txt"),
                               QStringLiteral("listed:a.txt,copy.txt,dangling,dir,empty,new.txt,out,x.tar.gz"),
                               QStringLiteral("removed"), QStringLiteral("missing:error:1")}));
    // Reads the disk directly, so that an encoding mistake made the same way in writing and
    // reading back cannot go unnoticed.
    QCOMPARE(readAll(m_work + QStringLiteral("/new.txt")), QString::fromUtf8("héllo 新").toUtf8());
    QVERIFY(!QFile::exists(m_work + QStringLiteral("/copy.txt")));
}

// The test class is declared in a .cpp file, so its moc output has to be included after it;
// without that its meta-object would be undefined and the test slots could not be found.
FD_TEST_MAIN(TestFileApi)
#include "tst_fileapi.moc"
