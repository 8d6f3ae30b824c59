/*
 * Feeds byte strings to OutsideJson and compares the verdict with the expected one: Accepted,
 * DuplicateName or NotJson. Qt Test runs check once per row of check_data, and each row goes
 * through both OutsideJson::check and OutsideJson::parse, so the two must agree. The other slots
 * cover text that ends inside a multi-byte character, where the reader is also driven directly
 * through Names, and very deep nesting.
 */
#include "TestEnvironment.h"
#include "outsidejson.h"
#include "uniquenamessax.h"

#include <QJsonObject>

#include <memory>

namespace {
class Names : public UniqueNamesSax<Names>
{
};
} // namespace

class TestOutsideJson : public QObject
{
    Q_OBJECT

private slots:
    void check_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("verdict");

        // Left open after k0 to k39 with a trailing comma, so a row must append a last member and
        // the brace: k40 makes 41 distinct names, k7 repeats one.
        QByteArray many = "{";
        for (int i = 0; i < 40; ++i)
            many += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
        // The name "a" occurs four times here, but each time in a different object, so nothing is
        // a duplicate.
        QTest::newRow("plain object") << QByteArray(R"({"a":1,"b":[1,{"a":2}],"c":{"a":{"a":3}}})")
                                      << int(OutsideJson::Accepted);
        QTest::newRow("same name in sibling objects") << QByteArray(R"([{"a":1},{"a":2}])")
                                                      << int(OutsideJson::Accepted);
        QTest::newRow("many names") << many + "\"k40\":0}" << int(OutsideJson::Accepted);
        QTest::newRow("twice at the top") << QByteArray(R"({"a":[1],"a":[2]})") << int(OutsideJson::DuplicateName);
        QTest::newRow("twice, plain values") << QByteArray(R"({"a":"","a":""})") << int(OutsideJson::DuplicateName);
        QTest::newRow("twice, deep in an array") << QByteArray(R"({"x":[[{"b":{"a":1,"z":0,"a":{}}}]]})")
                                                 << int(OutsideJson::DuplicateName);
        // The raw string keeps the backslash, so the JSON holds an escape that decodes to "a";
        // names have to be compared after decoding.
        QTest::newRow("twice, one name escaped") << QByteArray(R"({"a":1,"\u0061":2})")
                                                 << int(OutsideJson::DuplicateName);
        QTest::newRow("twice among many names") << many + "\"k7\":0}" << int(OutsideJson::DuplicateName);
        // The second object repeats a name, yet the expected verdict is NotJson: text after the
        // closed document decides.
        QTest::newRow("twice after the document was closed") << QByteArray(R"({"a":1}{"a":1,"a":2})")
                                                             << int(OutsideJson::NotJson);
        QTest::newRow("broken") << QByteArray(R"({"a":)") << int(OutsideJson::NotJson);
        QTest::newRow("empty") << QByteArray() << int(OutsideJson::NotJson);
        QTest::newRow("invalid UTF-8") << QByteArray("{\"a\":\"\xff\"}") << int(OutsideJson::NotJson);
    }

    void check()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, verdict);
        QCOMPARE(int(OutsideJson::check(json)), verdict);
        OutsideJson::Verdict parsed = OutsideJson::Accepted;
        const QJsonDocument document = OutsideJson::parse(json, &parsed);
        QCOMPARE(int(parsed), verdict);
        // The document must be null exactly when the verdict is not Accepted.
        QCOMPARE(document.isNull(), verdict != OutsideJson::Accepted);
    }

    // A multi-byte sequence cut off by the end of the text: the reader must stop at the end. The
    // text lies in a heap block of exactly its size and terminator, so that AddressSanitizer sees
    // any read beyond.
    void truncatedSequencesStayInside_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("three-byte lead") << QByteArray("{\"k\":\"\xE0");
        QTest::newRow("three-byte lead, one follower") << QByteArray("{\"k\":\"\xEF\xBF");
        QTest::newRow("four-byte lead") << QByteArray("{\"k\":\"\xF0");
        QTest::newRow("four-byte lead, two followers") << QByteArray("[\"\xF4\x8F\xBF");
        QTest::newRow("lead in a name") << QByteArray("{\"\xF0");
    }

    void truncatedSequencesStayInside()
    {
        QFETCH(QByteArray, json);
        const size_t size = size_t(json.size());
        std::unique_ptr<char[]> exact(new char[size + 1]);
        // The extra byte is the terminator QByteArray keeps behind its data; size itself leaves it
        // out.
        std::memcpy(exact.get(), json.constData(), size + 1);
        Names names;
        QVERIFY(!jsoncheck::readJson(exact.get(), size, names));
        QCOMPARE(OutsideJson::check(json), OutsideJson::NotJson);
    }

    void deepNestingIsNoProblem()
    {
        // A reader that recursed once per level could exhaust the stack here.
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        QCOMPARE(OutsideJson::check(deep), OutsideJson::Accepted);
        // All 20000 names are "a", but each object holds just one.
        const QByteArray deepObjects = QByteArray("{\"a\":").repeated(20000) + "1" + QByteArray(20000, '}');
        QCOMPARE(OutsideJson::check(deepObjects), OutsideJson::Accepted);
    }
};

FD_TEST_MAIN(TestOutsideJson)
#include "tst_outsidejson.moc"
