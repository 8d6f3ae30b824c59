// Chat markup: mention detection, input rich text to markup, markup to display HTML, and the small
// helpers the pages apply to message bodies and file names.

#include "TestEnvironment.h"
#include "phoneqapplication.h"

#include "contact/contactmanager.h"
#include "message/messageformat.h"
#include "softphonemanager/softphonemanager.h"

#include <QJsonDocument>
#include <QTextDocument>
#include <QtTest>

namespace {
// Feeds chat message bodies to MessageFormat and compares what comes back with exact expected
// strings or codes, so a change of a single blank in the produced markup shows up as a failure.
// The own phone number and three cached contacts are set up once before the tests and are the only
// state they share; each test builds its own MessageFormat. Most tests are pairs, where a function
// ending in _data fills a table and the function of the same name runs once for each row. The
// background thread behind the contact cache is stopped after the last test.
const char kOwn[] = "13800000001";

// The chat input box's mention of a user, followed by the anchor that carries the number.
QString inputMention(const QString &name, const QString &number)
{
    // The two-argument form of arg fills both places in one pass, so a name that itself contains
    // %2 would not be filled again with the number.
    return QStringLiteral("<span style=\"color: #1179da;padding-right: 10px;\">@%1</span><a name=\"%2\"></a>")
        .arg(name, number);
}

// Both results differ in more than the valign attribute: the form without it has two blanks before
// the closing slash. One arg call fills width and height alike, because it replaces each
// occurrence of %1.
QString smiley(const char *size, bool needBottom)
{
    return needBottom ? QStringLiteral("<img src=\"qrc:/Facenew/1.png\" width=\"%1\" height=\"%1\" valign=\"middle\" />")
                            .arg(QLatin1String(size))
                      : QStringLiteral("<img src=\"qrc:/Facenew/1.png\" width=\"%1\" height=\"%1\"  />")
                            .arg(QLatin1String(size));
}
} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first and
// cleanupTestCase last. A data function has to keep the exact name of its test plus _data, or the
// test finds no rows to fetch from.
class TestMessageFormat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The own number has to be known before any mention test runs, since the rows expecting 1
        // depend on it.
        SoftPhoneManager::instance()->setPhone(QString::fromLatin1(kOwn));
        // The cache knows the user by a name and a remark, and two others by names of other lengths.
        ContactManager *cache = ContactManager::getInstance();
        // This entry has the own number, with the name Me and the remark Boss. The rows "own name"
        // and "own remark" rely on these two words counting as mentions of the user.
        cache->updateContactRemark(QString::fromLatin1(kOwn), QStringLiteral("Me"), QStringLiteral("Boss"));
        cache->updateContactRemark(QStringLiteral("13900000001"), QStringLiteral("Al"), QString());
        cache->updateContactRemark(QStringLiteral("13900000002"), QStringLiteral("Bartholomew <b>"), QString());
        // The name is polled for up to 30 seconds instead of being compared once. Only the last of
        // the three updates is waited for, so the tests take it that the two earlier ones have
        // arrived by then.
        QTRY_COMPARE_WITH_TIMEOUT(cache->getNameById(QStringLiteral("13900000002")), QStringLiteral("Bartholomew <b>"),
                                  30000);
    }

    // The cache's load runs on the background thread and logs as it goes; ended here, as the program
    // ends it, so that it never logs while the test framework takes its logger down.
    void cleanupTestCase() { QVERIFY(PhoneQApplication::stopBackThread(120000)); }

    void textAtType_data()
    {
        // The expected codes are 2 for a mention of everybody, 1 for a mention of the user and 0
        // for neither.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("everybody") << QString::fromUtf8("[@所有人 ]开会") << 2;
        QTest::newRow("own number") << QStringLiteral("hi [@%1 ]").arg(kOwn) << 1;
        QTest::newRow("bare own number") << QStringLiteral("@%1 hi").arg(kOwn) << 1;
        QTest::newRow("another number") << QStringLiteral("[@13900000000 ]") << 0;
        QTest::newRow("no at sign") << QStringLiteral("plain text") << 0;
        // The first mention names somebody else and decides nothing, so the search goes on; the
        // second is the own number and gives 1 before the word for everybody is reached. The next
        // row swaps the last two and gives 2.
        QTest::newRow("first deciding match wins") << QString::fromUtf8("[@13900000000 ][@%1 ][@所有人 ]").arg(kOwn) << 1;
        QTest::newRow("everybody before own") << QString::fromUtf8("[@所有人 ][@%1 ]").arg(kOwn) << 2;
        // The word runs to the next white space: without the blank the bracket is part of it.
        QTest::newRow("no blank before bracket") << QString::fromUtf8("[@所有人]") << 0;
        // The word for everybody differs by form: this one counts in the input box's HTML, as
        // htmlAtType_data shows, but not in the text markup.
        QTest::newRow("input-box word for everybody") << QString::fromUtf8("[@全体成员 ]") << 0;
        QTest::newRow("own remark") << QStringLiteral("[@Boss ] look") << 1;
        QTest::newRow("own name") << QStringLiteral("hi @Me") << 1;
        // Al is in the cache, so finding a contact by that name is not enough; it has to be the
        // user's own entry.
        QTest::newRow("another's name") << QStringLiteral("hi @Al") << 0;
    }

    void textAtType()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        MessageFormat format;
        // QCOMPARE wants the same type on both sides, hence the cast to the column's int.
        QCOMPARE(int(format.textAtType(text)), expected);
    }

    void htmlAtType_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("expected");
        QTest::newRow("everybody") << QString::fromUtf8("x ") + inputMention(QString::fromUtf8("全体成员"), "0") << 2;
        // The anchor number is 0 here as in the row above, so the number alone does not mean
        // everybody; the displayed word makes the difference between 2 and 0.
        QTest::newRow("text word for everybody") << inputMention(QString::fromUtf8("所有人"), "0") << 0;
        QTest::newRow("own anchor") << inputMention(QString::fromUtf8("我"), kOwn) << 1;
        QTest::newRow("other anchor") << inputMention(QString::fromUtf8("张三"), "13900000000") << 0;
        // An at sign in ordinary HTML, with no mention span or anchor around it, counts for
        // nothing.
        QTest::newRow("nothing") << QStringLiteral("<p>hello @you</p>") << 0;
    }

    void htmlAtType()
    {
        QFETCH(QString, html);
        QFETCH(int, expected);
        MessageFormat format;
        QCOMPARE(int(format.htmlAtType(html)), expected);
    }

    void inputToMarkup()
    {
        MessageFormat format;
        const QString mention = inputMention(QString::fromUtf8("张三"), "13900000000");
        // The span turns into [@name ] with its blank, and the anchor turns into [$number$]. Using
        // the same mention twice shows that each occurrence is converted, not just the first.
        QCOMPARE(format.formatToText(QStringLiteral("hi ") + mention + QStringLiteral(" and ") + mention),
                 QString::fromUtf8("hi [@张三 ][$13900000000$] and [@张三 ][$13900000000$]"));

        // What the page sends: the box's whole document, with an emoticon and a picture that is
        // none; the emoticon becomes its name, the other picture goes.
        QTextDocument box;
        // The document is written out again by toHtml in Qt's own form, with head, style and
        // paragraph, so formatToPlain meets other markup than the string given here. The line
        // break before "ok" is mere white space in HTML and comes out as one blank.
        box.setHtml(QStringLiteral("hi <img src=\"qrc:/Facenew/1.png\" /><img src=\"file:///tmp/x.png\" />") + mention
                    + QStringLiteral("\nok"));
        QCOMPARE(format.formatToPlain(box.toHtml()), QString::fromUtf8("hi [微笑][@张三 ][$13900000000$] ok"));
    }

    void markupToHtml_data()
    {
        // The third column has two uses: the word needbottom selects the emoticon form with
        // valign, another non-empty value becomes the sender header, and an empty one adds
        // neither.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("showAddress");
        QTest::addColumn<QString>("html");
        const QString none;
        QTest::newRow("emoticon") << QString::fromUtf8("[微笑]") << 20 << none << smiley("20", false);
        QTest::newRow("emoticon in a preview")
            << QString::fromUtf8("a[微笑]") << 16 << "needbottom" << "a" + smiley("16", true);
        // A header wraps the whole body in one paragraph, and the line break in the body becomes a
        // br element. The other rows without a header get no paragraph around them.
        QTest::newRow("sender header") << "one\ntwo" << 20 << "Alice"
                                       << "<p><font size='1' style='font-style:italic;'>Alice:</font><br>one<br>two</p>";
        // This number is not among the cached contacts, so the mention keeps its digits. The blank
        // that ends the word stays inside the span, while the anchor markup yields an element with
        // no visible text.
        QTest::newRow("mention and anchor")
            << "[@13900000000 ]hi[$13900000000$]" << 20 << none
            << "<span style=\" color:#323232;\">@13900000000 </span>hi<a name=\"13900000000\"></a>";
        // The link ends at the blank. The missing blank between href and style is part of the
        // expected output, as the comparison is exact.
        QTest::newRow("web link")
            << "see https://a.example/x?y=1 now" << 20 << none
            << "see <a href=\"https://a.example/x?y=1\"style=\"text-decoration:none;\">https://a.example/x?y=1</a> now";
        // The scheme is added in the href only; the text shown stays as typed.
        QTest::newRow("www name") << "visit www.example.com" << 20 << none
                                  << "visit <a href=\"http://www.example.com\"style=\"text-decoration:none;\">"
                                     "www.example.com</a>";
        // Once the text holds a link with a scheme, the www name stays plain text, unlike in the
        // row above.
        QTest::newRow("www name beside a link") << "http://a.b www.example.com" << 20 << none
                                                << "<a href=\"http://a.b\"style=\"text-decoration:none;\">http://a.b</a> "
                                                   "www.example.com";
        QTest::newRow("e-mail") << "mail bob@example.org" << 20 << none
                                << "mail <a href=\"mailto:bob@example.org\">bob@example.org</a>";
        // A peer's markup characters are shown, never interpreted.
        QTest::newRow("peer's element") << "<img src=x onerror=alert(1)>" << 20 << none
                                        << "&lt;img src=x onerror=alert(1)&gt;";
        QTest::newRow("ampersand and quotes") << "a & \"b\"" << 20 << none << "a &amp; &quot;b&quot;";
        QTest::newRow("header escaped") << "x" << 20 << "<b>Eve</b>"
                                        << "<p><font size='1' style='font-style:italic;'>&lt;b&gt;Eve&lt;/b&gt;:</font>"
                                           "<br>x</p>";
        QTest::newRow("brackets naming no emoticon") << "[not one] [微笑" << 20 << none << "[not one] [微笑";
        // Each element is read from the text the peer wrote, never from HTML made before it.
        QTest::newRow("link holding @") << "http://a@b.cc x" << 20 << none
                                        << "<a href=\"http://a@b.cc\"style=\"text-decoration:none;\">http://a@b.cc</a> x";
        // The first emoticon name belongs to the link, which runs to the next blank, and stays as
        // text there. The second stands outside it and becomes a picture.
        QTest::newRow("link holding an emoticon name")
            << QString::fromUtf8("ftp://h/[微笑] [微笑]") << 20 << none
            << QString::fromUtf8("<a href=\"ftp://h/[微笑]\"style=\"text-decoration:none;\">ftp://h/[微笑]</a> ")
                + smiley("20", false);
        QTest::newRow("e-mail in a longer word") << "see foo.bar@x.com." << 20 << none
                                                 << "see foo.<a href=\"mailto:bar@x.com\">bar@x.com</a>.";
        // The mention is the outer element and wins: its content is not searched again for a link.
        QTest::newRow("mention holding a link")
            << "[@http://x ]" << 20 << none << "<span style=\" color:#323232;\">@http://x </span>";
        // With no blank and bracket to close it, the opening [@ is ordinary text. The next row
        // holds the same rule for an anchor that lacks its closing bracket.
        QTest::newRow("mention at the end without its blank") << "[@word" << 20 << none << "[@word";
        QTest::newRow("anchor without its end") << "[$12$" << 20 << none << "[$12$";
        // Texts a hostile peer could send come back as text, in time that grows with their length.
        QTest::newRow("20000 [") << QString(20000, '[') << 20 << none << QString(20000, '[');
        QTest::newRow("10000 [@") << QStringLiteral("[@").repeated(10000) << 20 << none
                                  << QStringLiteral("[@").repeated(10000);
        // These are 20000 characters with nothing after the at sign, so no address can be
        // completed and the text has to come back unchanged.
        QTest::newRow("long word before @") << QString(19999, 'a') + "@" << 20 << none << QString(19999, 'a') + "@";
        // Header and body both contain %1, which must survive as text. Filling a template by
        // chained arg calls would replace the markers that came in with the first value.
        QTest::newRow("place markers in the text") << "%1 %2 [微笑]" << 20 << "%1" << "<p><font size='1' "
                                                   "style='font-style:italic;'>%1:</font><br>%1 %2 " + smiley("20", false) + "</p>";
    }

    void markupToHtml()
    {
        QFETCH(QString, text);
        QFETCH(int, height);
        QFETCH(QString, showAddress);
        QFETCH(QString, html);
        MessageFormat format;
        QCOMPARE(format.formatToHtml(text, height, showAddress), html);
    }

    // Each mention gets its own name, whatever the lengths of the names before it; a name is text.
    void mentionNames()
    {
        MessageFormat format;
        // The replacements shift the text in both directions: 11 digits become 21 escaped
        // characters, 10 more, and then 11 digits become 2, 9 fewer. Positions kept from the
        // original text would miss the later mentions. The third number has no cached name and
        // stays.
        QCOMPARE(format.formatAtToHtml(QStringLiteral("@13900000002 and @13900000001 , @13800000009 x")),
                 QStringLiteral("@Bartholomew &lt;b&gt; and @Al , @13800000009 x"));
        QCOMPARE(format.formatToHtml(QStringLiteral("[@13900000001 ]hi"), 20, QString()),
                 QStringLiteral("<span style=\" color:#323232;\">@Al </span>hi"));
    }

    void onlyBracketedMentionsBecomeHtml_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no opening bracket") << "@13900000000 hi";
        QTest::newRow("empty word") << "[@ ] hi";
    }

    void onlyBracketedMentionsBecomeHtml()
    {
        QFETCH(QString, text);
        MessageFormat format;
        // This call leaves height and header at their defaults, and the result has to equal the
        // input exactly.
        QCOMPARE(format.formatToHtml(text), text);
    }

    void fileHelpers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("iconWithPicture");
        QTest::addColumn<QString>("fileName");
        // This is the icon for a name whose extension leads to no icon of its own.
        const QString fallback = QStringLiteral("qrc:/images/icons/default.png");
        QTest::newRow("upper-case extension") << "/a/b/Report.PDF" << "qrc:/images/icons/pdf.png"
                                              << "qrc:/images/icons/pdf.png" << "Report.PDF";
        // The extension is taken after the last dot, giving gz and not tar.gz, and the file name
        // after the last slash.
        QTest::newRow("two dots") << "http://h/f/x.tar.gz" << "qrc:/images/icons/gz.png" << "qrc:/images/icons/gz.png"
                                  << "x.tar.gz";
        QTest::newRow("trailing dot") << "name." << fallback << fallback << "name.";
        // Here the two icon helpers part: getIconUrl falls back to the default icon, while
        // getIconUrlWithPicture returns an empty string. A trailing dot, as in the row above,
        // still gives the default from both.
        QTest::newRow("no dot") << "README" << fallback << QString() << "README";
        QTest::newRow("empty") << QString() << fallback << QString() << QString();
    }

    void fileHelpers()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(QString, iconWithPicture);
        QFETCH(QString, fileName);
        MessageFormat format;
        QCOMPARE(format.getIconUrl(name), icon);
        QCOMPARE(format.getIconUrlWithPicture(name), iconWithPicture);
        QCOMPARE(format.getFileName(name), fileName);
        // The answer is the default icon for every row, whatever the name or extension.
        QCOMPARE(format.getUrlWithError(name), QStringLiteral("qrc:/images/icons/default.png"));
    }

    void toJson_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("json");
        QTest::newRow("object") << "{\"message_text\":\"hi\"}" << "{\"message_text\":\"hi\"}";
        QTest::newRow("plain text") << "hi" << "{\"body\":\"hi\",\"type\":\"text\"}";
        // An array is valid JSON, yet only an object is taken over as it is; everything else is
        // wrapped as the text of a message.
        QTest::newRow("array") << "[1]" << "{\"body\":\"[1]\",\"type\":\"text\"}";
        // Parsing this into an object would keep just one of the two values, so the whole body is
        // wrapped as text, with its quotes escaped, and nothing is lost.
        QTest::newRow("name given twice") << "{\"a\":1,\"a\":2}"
                                          << "{\"body\":\"{\\\"a\\\":1,\\\"a\\\":2}\",\"type\":\"text\"}";
    }

    void toJson()
    {
        QFETCH(QString, body);
        QFETCH(QString, json);
        MessageFormat format;
        // QJsonObject keeps its keys sorted, so body comes before type in the compact form and the
        // strings can be compared directly.
        QCOMPARE(QString::fromUtf8(QJsonDocument(format.toJson(body)).toJson(QJsonDocument::Compact)), json);
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its moc output has to be included after the
// class definition.
FD_TEST_MAIN(TestMessageFormat)
#include "tst_messageformat.moc"
