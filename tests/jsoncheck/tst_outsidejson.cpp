#include "TestEnvironment.h"
#include "outsidejson.h"

#include <QJsonObject>

class TestOutsideJson : public QObject
{
    Q_OBJECT

private slots:
    void check_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("verdict");

        QByteArray many = "{";
        for (int i = 0; i < 40; ++i)
            many += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
        QTest::newRow("plain object") << QByteArray(R"({"a":1,"b":[1,{"a":2}],"c":{"a":{"a":3}}})")
                                      << int(OutsideJson::Accepted);
        QTest::newRow("same name in sibling objects") << QByteArray(R"([{"a":1},{"a":2}])")
                                                      << int(OutsideJson::Accepted);
        QTest::newRow("many names") << many + "\"k40\":0}" << int(OutsideJson::Accepted);
        QTest::newRow("twice at the top") << QByteArray(R"({"a":[1],"a":[2]})") << int(OutsideJson::DuplicateName);
        QTest::newRow("twice, plain values") << QByteArray(R"({"a":"","a":""})") << int(OutsideJson::DuplicateName);
        QTest::newRow("twice, deep in an array") << QByteArray(R"({"x":[[{"b":{"a":1,"z":0,"a":{}}}]]})")
                                                 << int(OutsideJson::DuplicateName);
        QTest::newRow("twice, one name escaped") << QByteArray(R"({"a":1,"\u0061":2})")
                                                 << int(OutsideJson::DuplicateName);
        QTest::newRow("twice among many names") << many + "\"k7\":0}" << int(OutsideJson::DuplicateName);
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
        QCOMPARE(document.isNull(), verdict != OutsideJson::Accepted);
    }

    void deepNestingIsNoProblem()
    {
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        QCOMPARE(OutsideJson::check(deep), OutsideJson::Accepted);
        const QByteArray deepObjects = QByteArray("{\"a\":").repeated(20000) + "1" + QByteArray(20000, '}');
        QCOMPARE(OutsideJson::check(deepObjects), OutsideJson::Accepted);
    }
};

FD_TEST_MAIN(TestOutsideJson)
#include "tst_outsidejson.moc"
