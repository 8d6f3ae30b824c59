/*
 * Checks how XmlClass finds, reads and creates elements by slash-separated paths, and how it loads
 * and saves documents. Most cases are table rows: walks() parses a row's document, runs one
 * operation and compares both the answer and the tree left behind. Trees are compared as canonical
 * text, so attribute order cannot decide a result. The other tests cover a document built from
 * nothing, input that is not XML, input beyond the reader's limits, and files on disk.
 */
#include "TestEnvironment.h"

#include "secret_classification/xmlclass.h"

#include "MemoryPeak.h"

#include <QtTest>

#include <QDir>
#include <QTemporaryDir>

namespace {
// An element and what it holds, attributes in name order (the document keeps them in no set
// order); the declaration is left out.
QString canonical(const QDomNode &node)
{
    // Escaped again, so that a literal angle bracket in the text cannot be taken for an element in
    // the comparison.
    if (node.isText())
        return node.toText().data().toHtmlEscaped();
    // Of the remaining nodes only the document passes on its children; others, such as the
    // declaration, become an empty string.
    if (!node.isElement()) {
        QString children;
        for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
            children += canonical(child);
        return node.isDocument() ? children : QString();
    }
    const QDomElement element = node.toElement();
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    // Both values go into one arg() call, so a "%2" inside an attribute name or value is not
    // replaced in turn. Each entry starts with its own space, which is why the later join needs no
    // separator.
    for (int i = 0; i < map.count(); ++i)
        attributes << QStringLiteral(" %1=\"%2\"").arg(map.item(i).nodeName(), map.item(i).nodeValue());
    attributes.sort();
    QString children;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        children += canonical(child);
    const QString open = QLatin1Char('<') + element.tagName() + attributes.join(QString());
    // An element without content takes the short form however it was written in the source.
    return children.isEmpty()
        ? open + QStringLiteral("/>")
        : open + QLatin1Char('>') + children + QStringLiteral("</") + element.tagName() + QLatin1Char('>');
}

// Expected trees in the table are compared with this form, so they must be written in it:
// attributes sorted, no declaration, empty elements in the short form.
QString flat(XmlClass &xml)
{
    return canonical(xml.document());
}
} // namespace

// Qt Test pairs a slot with the function of the same name ending in _data and runs it once per
// row.
class TestXmlClass : public QObject
{
    Q_OBJECT

private slots:
    void labelDocument()
    {
        XmlClass xml;
        QVERIFY(xml.createTextNode(QStringLiteral("secAttrib/secrecy"), QStringLiteral("3"), true));
        QString text;
        QVERIFY(xml.saveXml2(text));
        // Compared as raw text rather than through flat(), because the declaration, the four-space
        // indent and the last line break are part of the result.
        QCOMPARE(text,
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<secAttrib>\n"
                                "    <secrecy>3</secrecy>\n"
                                "</secAttrib>\n"));
    }

    // One walk over a given document: what it answers and the document it leaves.
    void walks_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("create");
        // A QVariant because "value" rows answer with a string and the others with a bool.
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("after"); // empty: unchanged

        const QString reply = QStringLiteral("<secAttrib><data>0</data></secAttrib>");
        // The first name in a path must be the document's root; the a/b further down is not
        // searched for.
        QTest::newRow("root named otherwise") << "<c><a><b>t</b></a></c>"
                                              << "value"
                                              << "a/b" << false << QVariant(QString()) << QString();
        // Reading is not free of side effects: the missing last element is added to the document,
        // and the answer is empty.
        QTest::newRow("missing last element is left empty")
            << reply << "value"
            << "secAttrib/result" << false << QVariant(QString()) << "<secAttrib><data>0</data><result/></secAttrib>";
        QTest::newRow("present value") << reply << "value"
                                       << "secAttrib/data" << false << QVariant(QStringLiteral("0")) << QString();
        // Only text directly inside the element counts, so the answer is "tail", neither "in" nor
        // "intail".
        QTest::newRow("text after a child element") << "<r><e><x>in</x>tail</e></r>"
                                                    << "value"
                                                    << "r/e" << false << QVariant(QStringLiteral("tail")) << QString();
        QTest::newRow("no text at all") << "<r><e><x>in</x></e></r>"
                                        << "value"
                                        << "r/e" << false << QVariant(QString()) << QString();
        // Without create only the last step may be added. Here b is missing before c, so the call
        // fails and leaves the tree alone.
        QTest::newRow("missing middle, no create: no action") << "<r><a/></r>"
                                                              << "text"
                                                              << "r/b/c" << false << QVariant(false) << QString();
        // With create both b and c are made, b after the existing a; the text "v" comes from
        // walks().
        QTest::newRow("missing middle, create") << "<r><a/></r>"
                                                << "text"
                                                << "r/b/c" << true << QVariant(true) << "<r><a/><b><c>v</c></b></r>";
        QTest::newRow("element: missing middle") << "<r><a/></r>"
                                                 << "element"
                                                 << "r/b/c" << false << QVariant(false) << QString();
        QTest::newRow("element: present") << "<r><a/></r>"
                                          << "element"
                                          << "r/a" << false << QVariant(true) << QString();
        // Only the last step is missing, so it is made even though create is false.
        QTest::newRow("element: made") << "<r><a/></r>"
                                       << "element"
                                       << "r/a/b" << false << QVariant(true) << "<r><a><b/></a></r>";
        // Create does not replace or add to an existing root of another name; labelDocument()
        // shows a root being made in an empty document.
        QTest::newRow("element: other root") << "<r/>"
                                             << "element"
                                             << "s/a" << true << QVariant(false) << QString();
        QTest::newRow("element: empty path") << "<r/>"
                                             << "element" << QString() << true << QVariant(false) << QString();
        QTest::newRow("element: root alone") << "<r/>"
                                             << "element"
                                             << "r" << false << QVariant(true) << QString();

        // Both siblings have a=1 and differ only in b, so the row asking for a=1,b=2 gets "y" only
        // if every condition is tested; checking a alone would stop at "x".
        const QString siblings = QStringLiteral("<r><i a=\"1\" b=\"1\">x</i><i a=\"1\" b=\"2\">y</i></r>");
        QTest::newRow("filters choose a sibling")
            << siblings << "value"
            << "r/i#a=1,b=2" << false << QVariant(QStringLiteral("y")) << QString();
        QTest::newRow("no filter: the first") << siblings << "value"
                                              << "r/i" << false << QVariant(QStringLiteral("x")) << QString();
        // No sibling has a=2 and b=3, so a third one is appended carrying both attributes.
        QTest::newRow("filters create with both attributes")
            << siblings << "text"
            << "r/i#a=2,b=3" << true << QVariant(true)
            << "<r><i a=\"1\" b=\"1\">x</i><i a=\"1\" b=\"2\">y</i><i a=\"2\" b=\"3\">v</i></r>";
        // If the condition without an equals sign were simply ignored, the first sibling would be
        // chosen and its "x" affected; instead a new element without attributes is appended.
        QTest::newRow("a malformed filter matches nothing and sets nothing")
            << siblings << "text"
            << "r/i#a" << true << QVariant(true) << "<r><i a=\"1\" b=\"1\">x</i><i a=\"1\" b=\"2\">y</i><i>v</i></r>";
    }

    void walks()
    {
        QFETCH(QString, document);
        QFETCH(QString, operation);
        QFETCH(QString, path);
        QFETCH(bool, create);
        QFETCH(QVariant, answer);
        QFETCH(QString, after);

        XmlClass xml;
        QVERIFY(xml.readXml2(document));
        QVERIFY(xml.parseError().isEmpty());
        // Taken after parsing, so rows with an empty "after" compare two trees in the same form,
        // not a tree with the source text.
        const QString before = flat(xml);
        // The create column has no effect on "value" rows, and any operation name other than
        // "value" and "text" runs createElement().
        if (operation == QLatin1String("value"))
            QCOMPARE(xml.textNodeValue(path), answer.toString());
        else if (operation == QLatin1String("text"))
            QCOMPARE(xml.createTextNode(path, QStringLiteral("v"), create), answer.toBool());
        else
            QCOMPARE(xml.createElement(path, create), answer.toBool());
        QCOMPARE(flat(xml), after.isEmpty() ? before : after);
    }

    void notXmlIsLoggedAndReadsEmpty()
    {
        XmlClass xml;
        // Must be announced before the call that logs it; the test also fails if the warning never
        // comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^readXml: .+")));
        // The return value stays true for text that does not parse; parseError() is what tells the
        // two apart.
        QVERIFY(xml.readXml2(QStringLiteral("{\"result\":1}")));
        QVERIFY(!xml.parseError().isEmpty());
        QCOMPARE(xml.textNodeValue(QStringLiteral("secAttrib/result")), QString());
        // The same object is reused to show that a good read clears the earlier error.
        QVERIFY(xml.readXml2(QStringLiteral("<a/>")));
        QVERIFY(xml.parseError().isEmpty());
    }

    // Answers a label service shapes to crash or freeze the reader: refused with a logged reason
    // before any tree is built, the document left empty, memory bounded.
    void hostileAnswers_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("reason");
        // About 900,000 characters, below the length limit, so the depth limit has to stop it. The
        // elements are never closed, and the reason must still be the depth.
        QTest::newRow("300,000 nested elements")
            << QStringLiteral("<secAttrib>") + QStringLiteral("<a>").repeated(300000) << "nested deeper than 64";
        // Expanded, this would be 50,000 times 1,000, or 50 million characters, from a source of
        // roughly 53,000.
        QTest::newRow("one large entity a thousand times")
            << QStringLiteral("<!DOCTYPE secAttrib [<!ENTITY e \"%1\">]><secAttrib><result>%2</result></secAttrib>")
                   .arg(QString(50000, QLatin1Char('e')), QStringLiteral("&e;").repeated(1000))
            << "entity declarations are refused";
        // Siblings only, about 80,000 characters in all: neither depth nor length is exceeded,
        // just the element count.
        QTest::newRow("too many elements")
            << QStringLiteral("<secAttrib>") + QStringLiteral("<a/>").repeated(20000) + QStringLiteral("</secAttrib>")
            << "more than 10000 elements";
        // 2,097,152 characters of text, twice the limit, in only two elements.
        QTest::newRow("too long") << QStringLiteral("<secAttrib><result>") + QString(2 * 1024 * 1024, QLatin1Char('r'))
                + QStringLiteral("</result></secAttrib>")
                                  << "larger than 1048576 bytes";
    }

    void hostileAnswers()
    {
        QFETCH(QString, document);
        QFETCH(QString, reason);
        // Created before the reader, so that the parsing falls within what it measures.
        MemoryPeak memory;
        XmlClass xml;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^readXml: .+")));
        // A refused document also returns true, like text that is not XML; the reason is in
        // parseError().
        QVERIFY(xml.readXml2(document));
        QVERIFY2(xml.parseError().contains(reason), qPrintable(xml.parseError()));
        QVERIFY(xml.document().documentElement().isNull());
        QCOMPARE(xml.textNodeValue(QStringLiteral("secAttrib/result")), QString());
        QVERIFY2(memory.growthMiB() < 200, qPrintable(QString::number(memory.growthMiB())));
    }

    void files()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("label.xml"));

        XmlClass xml;
        // Opened for reading and writing: a missing file is created, empty.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^readXml: .+")));
        QVERIFY(xml.readXml(path));
        QVERIFY(QFile::exists(path));
        // The failed read left an empty document, so the whole path is built here, with lang=zh
        // set as an attribute. The text tests both non-ASCII characters and the escaping of the
        // ampersand.
        QVERIFY(xml.createTextNode(QStringLiteral("secAttrib/owner#lang=zh"), QStringLiteral("张三 & co"), true));
        QVERIFY(xml.saveXml(path));

        // A second object, so the values can only come from the saved file.
        XmlClass again;
        QVERIFY(again.readXml(path));
        QVERIFY(again.parseError().isEmpty());
        QCOMPARE(again.textNodeValue(QStringLiteral("secAttrib/owner#lang=zh")), QStringLiteral("张三 & co"));
        QCOMPARE(flat(again), flat(xml));

        // A folder that does not exist: nothing written, nothing half-written.
        QVERIFY(!xml.saveXml(dir.filePath(QStringLiteral("none/label.xml"))));
        QVERIFY(!xml.readXml(dir.filePath(QStringLiteral("none/label.xml"))));
        // The earlier label.xml is still the only file, so neither failed call left a temporary
        // one beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("label.xml")});
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after
// it.
FD_TEST_MAIN(TestXmlClass)
#include "tst_xmlclass.moc"
