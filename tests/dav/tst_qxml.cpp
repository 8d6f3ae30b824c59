// The XML fragment document: escaping, attribute fall-backs, fragments through the stream file,
// files read as documents, saving and deleting.

#include "TestEnvironment.h"

#include "dav/qxml.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that can't be opened reads as "<missing>", so a comparison tells it apart from an empty
// file, which gives an empty array.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A failed check returns from this helper only: the failure is recorded, but the calling test
    // goes on to its next line.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// An element as text, or what stands for a missing one.
QString describe(const QDomElement &element)
{
    if (element.isNull())
        return QStringLiteral("null");
    QString text;
    QTextStream out(&text);
    // An indent of -1 adds no whitespace or line breaks, so the expected strings can be compared
    // exactly.
    element.save(out, -1);
    return text;
}

} // namespace

// The data slots feed the test of the same name. A test that needs a document or a folder makes
// its own, so no state passes from one to the next.
class TestQxml : public QObject
{
    Q_OBJECT

private slots:
    void newDocument();
    void escaping_data();
    void escaping();
    void attributes();
    void fragments_data();
    void fragments();
    void filesAndMarkup();
    void savingAndUnlinking();
};

void TestQxml::newDocument()
{
    Qxml xml;
    QCOMPARE(xml.toString(1), QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"));
    QVERIFY(xml.root().isNull());
    const QDomElement error = xml.ErrorDom();
    QCOMPARE(error.tagName(), QStringLiteral("error"));
    // The document creates the error element without inserting it, so the caller gets it with no
    // parent.
    QVERIFY(error.parentNode().isNull());
}

void TestQxml::escaping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("markup and ampersand") << "a<b & c" << "a&lt;b &amp; c";
    // An entity already in the text isn't recognised: its ampersand is escaped again. Text must
    // therefore be passed raw and escaped once.
    QTest::newRow("already escaped") << "&amp;" << "&amp;amp;";
    QTest::newRow("quotes") << "\"x\" 'y' >" << "&quot;x&quot; &apos;y&apos; &gt;";
    // Written as character references, line ends survive a parser, which would otherwise turn a
    // raw carriage return into a line feed and a line feed in an attribute into a blank.
    QTest::newRow("line ends") << "a\nb\r" << "a&#10;b&#13;";
    QTest::newRow("plain") << "plain \u00e9" << "plain \u00e9";
}

void TestQxml::escaping()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(Qxml::StringtoXML(text), escaped);
}

void TestQxml::attributes()
{
    QDomDocument doc;
    QVERIFY(doc.setContent(QStringLiteral("<e a=\"1\" empty=\"\" b=\"two\"/>")));
    const QDomElement e = doc.documentElement();
    QCOMPARE(Qxml::GetAtt(e, QStringLiteral("a")), QStringLiteral("1"));
    // GetAtt gives "ERROR" for an empty attribute as for a missing one. FilterAttribute below
    // keeps them apart: empty stays empty, and missing gives "error" in lower case.
    QCOMPARE(Qxml::GetAtt(e, QStringLiteral("empty")), QStringLiteral("ERROR"));
    QCOMPARE(Qxml::GetAtt(e, QStringLiteral("missing")), QStringLiteral("ERROR"));
    QCOMPARE(Qxml::FilterAttribute(e, QStringLiteral("b")), QStringLiteral("two"));
    QCOMPARE(Qxml::FilterAttribute(e, QStringLiteral("empty")), QString());
    QCOMPARE(Qxml::FilterAttribute(e, QStringLiteral("missing")), QStringLiteral("error"));
}

void TestQxml::fragments_data()
{
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<bool>("withStreamFile");
    QTest::addColumn<QString>("element");
    QTest::newRow("first element only") << "<a x=\"1\"><c/></a><b/>" << true << "<a x=\"1\"><c/></a>";
    // The first node below the wrapper is text, which is no element, so the result is null and not
    // the error element. The empty fragment ends the same way.
    QTest::newRow("text only") << "just text" << true << "null";
    QTest::newRow("not well-formed") << "<a><b></a>" << true << "<error/>";
    QTest::newRow("no stream file") << "<a/>" << false << "<error/>";
    QTest::newRow("empty") << "" << true << "null";
}

void TestQxml::fragments()
{
    QFETCH(QString, fragment);
    QFETCH(bool, withStreamFile);
    QFETCH(QString, element);
    QTemporaryDir dir;
    const QString stream = dir.filePath(QStringLiteral("stream.xml"));
    Qxml xml;
    if (withStreamFile)
        xml.SetstreamFile(stream);
    const QDomElement got = xml.insertFragmentorFile(fragment);
    QCOMPARE(describe(got), element);
    if (!got.isNull()) {
        // The element was parsed in the wrapper but belongs to this document. The cast makes a
        // QDomDocument that shares the same data, and equality here means the same document, not
        // equal content.
        QCOMPARE(got.ownerDocument(), static_cast<QDomDocument>(xml));
        QVERIFY(got.parentNode().isNull());
    }
    if (withStreamFile) {
        // The wrapper document stays on disk.
        QCOMPARE(readAll(stream), "<?xml version=\"1.0\"?>\n<dummyroot>" + fragment.toUtf8() + "</dummyroot>");
    } else {
        QVERIFY(QDir(dir.path()).isEmpty());
    }
}

void TestQxml::filesAndMarkup()
{
    QTemporaryDir dir;
    Qxml xml;
    // A file holding a document: the first node below its root.
    const QString file = dir.filePath(QStringLiteral("doc.xml"));
    write(file, "<?xml version=\"1.0\"?><root><item n=\"7\"/><other/></root>");
    QCOMPARE(describe(xml.insertFragmentorFile(file)), QStringLiteral("<item n=\"7\"/>"));
    write(file, "<root><broken></root>");
    QCOMPARE(describe(xml.insertFragmentorFile(file)), QStringLiteral("<error/>"));

    // Markup is parsed as a fragment even where a file of that name exists.
    const QString earlierCurrent = QDir::currentPath();
    // From this folder the relative name "<broken" names a real file. Had the file been tried
    // first, <fromfile/> would come back instead of the error element.
    QDir::setCurrent(dir.path());
    write(dir.filePath(QStringLiteral("<broken")), "<root><fromfile/></root>");
    xml.SetstreamFile(dir.filePath(QStringLiteral("stream.xml")));
    const QString got = describe(xml.insertFragmentorFile(QStringLiteral("<broken")));
    // Restored before the comparison, because a failed QCOMPARE returns at once and would leave
    // later tests in a folder that is being deleted.
    QDir::setCurrent(earlierCurrent);
    QCOMPARE(got, QStringLiteral("<error/>"));

    // A stream file that cannot be written: a folder in its place.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("blocked.xml"))));
    xml.SetstreamFile(dir.filePath(QStringLiteral("blocked.xml")));
    QCOMPARE(describe(xml.insertFragmentorFile(QStringLiteral("<a/>"))), QStringLiteral("<error/>"));
}

void TestQxml::savingAndUnlinking()
{
    QTemporaryDir dir;
    Qxml xml;
    // appendChild returns the node it added, so the second call puts "in" inside "top".
    xml.appendChild(xml.createElement(QStringLiteral("top"))).appendChild(xml.createElement(QStringLiteral("in")));
    const QString stream = dir.filePath(QStringLiteral("stream.xml"));
    xml.SetstreamFile(stream);

    // Saving to the stream file needs one there already.
    QVERIFY(!xml.saveXML());
    QVERIFY(!QFile::exists(stream));
    write(stream, "old");
    QVERIFY(xml.saveXML());
    // The whole file is compared, so "old" must have been replaced, not added to. Children are
    // indented by one blank.
    QCOMPARE(readAll(stream), QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<top>\n <in/>\n</top>\n"));

    const QString other = dir.filePath(QStringLiteral("other.xml"));
    QVERIFY(xml.saveXML(other));
    // A path passed in may name a new file, as above, but its folder must exist: "none" isn't
    // created.
    QVERIFY(!xml.saveXML(dir.filePath(QStringLiteral("none/x.xml"))));

    QVERIFY(Qxml::xml_unlink(other));
    QVERIFY(!QFile::exists(other));
    QVERIFY(!Qxml::xml_unlink(other));
    QVERIFY(Qxml::is_file(stream));
    QVERIFY(!Qxml::is_file(dir.path()));
}

FD_TEST_MAIN(TestQxml)
#include "tst_qxml.moc"
