#include "TestEnvironment.h"

#include "common/logredact.h"

#include <QtTest>

class TestLogRedact : public QObject
{
    Q_OBJECT

private slots:
    void masksSecrets_data();
    void masksSecrets();
    void extraKeys();
    void valueForKey();
};

void TestLogRedact::masksSecrets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("query") << "login.do?ln=alice&pwd=s3cret&x=1"
                           << "login.do?ln=alice&pwd=<6 chars>&x=1";
    QTest::newRow("ini line") << "wexnoPWD=hunter2\nPhone=123"
                              << "wexnoPWD=<7 chars>\nPhone=123";
    QTest::newRow("json string") << R"({"userPWD":"a\"b","name":"bob"})"
                                 << R"({"userPWD":"<4 chars>","name":"bob"})";
    QTest::newRow("json number") << R"({"pin": 1234})"
                                 << R"({"pin": <4 chars>})";
    QTest::newRow("cookie header") << "Cookie: JSESSIONID=abc; lang=en\r\nHost: x"
                                   << "Cookie: <23 chars>\r\nHost: x";
    QTest::newRow("authorization") << "Authorization: Bearer xyz.abc"
                                   << "Authorization: <14 chars>";
    QTest::newRow("session cookie") << "set JSESSIONID=0123456789 done"
                                    << "set JSESSIONID=<10 chars> done";
    QTest::newRow("suffix key") << "peer_userPwd=pp&spPwd=q&accessToken=ttt"
                                << "peer_userPwd=<2 chars>&spPwd=<1 chars>&accessToken=<3 chars>";
    QTest::newRow("multipart field") << "Content-Disposition: form-data; name=\"passwd\"\r\n\r\nopen sesame\r\n--b"
                                     << "Content-Disposition: form-data; name=\"passwd\"\r\n\r\n<11 chars>\r\n--b";
    QTest::newRow("user file keys") << "CA=-----BEGIN tempSSL=abc PersonalData=xyz wexno=8001"
                                    << "CA=<10 chars> tempSSL=<3 chars> PersonalData=<3 chars> wexno=<4 chars>";
    QTest::newRow("verification code in a form") << "phone=135&identifyingcode=482913&renterId=7"
                                                 << "phone=135&identifyingcode=<6 chars>&renterId=7";
    QTest::newRow("verification code in JSON") << R"({"identifyingCode":"4829"})"
                                               << R"({"identifyingCode":"<4 chars>"})";
    QTest::newRow("case") << "PWD=abc"
                          << "PWD=<3 chars>";
    QTest::newRow("not a secret") << "pwdHint=abc&capacity=3&phone=1"
                                  << "pwdHint=abc&capacity=3&phone=1";
}

void TestLogRedact::masksSecrets()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(LogRedact::text(text), expected);
}

void TestLogRedact::extraKeys()
{
    const QString url = QStringLiteral("safeport/login.do?ln=alice&pw=xyz");
    QCOMPARE(LogRedact::text(url, {QStringLiteral("ln")}),
             QStringLiteral("safeport/login.do?ln=<5 chars>&pw=<3 chars>"));
    QCOMPARE(LogRedact::text(url), QStringLiteral("safeport/login.do?ln=alice&pw=<3 chars>"));
}

void TestLogRedact::valueForKey()
{
    QCOMPARE(LogRedact::url(QUrl(QStringLiteral("https://u:pw@h:8443/dav/f.txt?token=t0k&sig=s#x"))),
             QStringLiteral("https://h:8443/dav/f.txt#x"));
    QCOMPARE(LogRedact::value(QStringLiteral("pwd"), QStringLiteral("abcd")), QStringLiteral("<4 chars>"));
    QCOMPARE(LogRedact::value(QStringLiteral("Phone"), QStringLiteral("1234")), QStringLiteral("1234"));
    for (const char *key : {"pwd", "wexno", "wexnoPWD", "CA", "tempSSL", "PersonalData", "passwd", "userPWD", "spPwd",
                            "peer_userPwd", "Cookie", "Authorization"})
        QVERIFY2(LogRedact::isSecretKey(QLatin1String(key)), key);
}

FD_TEST_MAIN(TestLogRedact)
#include "tst_logredact.moc"
