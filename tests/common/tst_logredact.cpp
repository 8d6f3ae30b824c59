/*
 * Checks how secrets are masked in text: LogRedact::text() puts the length of a secret value in
 * its place, as in <6 chars>, and leaves the text around it alone. The first table pins the exact
 * output for query strings, JSON, INI lines, headers and multipart fields. The second wraps
 * awkward secrets in such forms and asks that no piece of them survives. The last two tests cover
 * keys added by the caller, whole URLs and single values.
 */
#include "TestEnvironment.h"

#include "common/logredact.h"

#include <QUrl>
#include <QtTest>

class TestLogRedact : public QObject
{
    Q_OBJECT

private slots:
    void masksSecrets_data();
    void masksSecrets();
    void secretsWithAwkwardCharacters_data();
    void secretsWithAwkwardCharacters();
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
    // The count is that of the escaped text: a\"b is four characters with its backslash. The
    // escaped quote must not end the value, or the b would stay readable.
    QTest::newRow("json string") << R"({"userPWD":"a\"b","name":"bob"})"
                                 << R"({"userPWD":"<4 chars>","name":"bob"})";
    // A bare number is masked without quotes being added, so the result is text to read and no
    // longer valid JSON.
    QTest::newRow("json number") << R"({"pin": 1234})"
                                 << R"({"pin": <4 chars>})";
    QTest::newRow("recording pin") << R"({"record_pin":"8642","record_id":7} m_Token=abc)"
                                   << R"({"record_pin":"<4 chars>","record_id":7} m_Token=<3 chars>)";
    // A Cookie header at a line start is one value up to the line end: 14 characters for
    // JSESSIONID=abc, 2 for the semicolon and space, 7 for lang=en, together 23.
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
    // Unquoted values end at the next space, so -----BEGIN counts as 10 and the keys after it are
    // still found.
    QTest::newRow("user file keys") << "CA=-----BEGIN tempSSL=abc PersonalData=xyz wexno=8001"
                                    << "CA=<10 chars> tempSSL=<3 chars> PersonalData=<3 chars> wexno=<4 chars>";
    QTest::newRow("verification code in a form") << "phone=135&identifyingcode=482913&renterId=7"
                                                 << "phone=135&identifyingcode=<6 chars>&renterId=7";
    QTest::newRow("verification code in JSON") << R"({"identifyingCode":"4829"})"
                                               << R"({"identifyingCode":"<4 chars>"})";
    QTest::newRow("case") << "PWD=abc"
                          << "PWD=<3 chars>";
    // The JSON string is taken as a whole, 11 characters. If the header form inside it were
    // matched first, the T/ before it could be left over.
    QTest::newRow("header form inside a JSON secret") << R"({"password": "T/Cookie: x"})"
                                                      << R"({"password": "<11 chars>"})";
    // Away from a line start the name acts as an ordinary key: its value a=b ends at the
    // semicolon, and c=d stays.
    QTest::newRow("header name not at a line start") << "sent Cookie: a=b; c=d"
                                                     << "sent Cookie: <3 chars>; c=d";
    // A secret key's name at the start of a longer one is not enough: pwdHint begins with pwd and
    // capacity with CA in lower case, yet both keep their values.
    QTest::newRow("not a secret") << "pwdHint=abc&capacity=3&phone=1"
                                  << "pwdHint=abc&capacity=3&phone=1";
}

void TestLogRedact::masksSecrets()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(LogRedact::text(text), expected);
}

// Secrets made of what the forms use themselves. Each holds the marker "Zq" at its start, middle
// and end, so any piece of it that survives shows.
void TestLogRedact::secretsWithAwkwardCharacters_data()
{
    QTest::addColumn<QString>("text");
    const QStringList secrets = {
        QStringLiteral("Zq1/Cookie: Zq2 x Zq3"),
        QStringLiteral("Zq1 Authorization: Basic Zq2 Zq3"),
        QStringLiteral("Zq1\"quoted\" Zq2\"Zq3"),
        QStringLiteral("Zq1=a&b=Zq2&Zq3"),
        QStringLiteral("Zq1\r\nCookie: Zq2\nZq3"),
        QStringLiteral("Zq1'\\Zq2;,}]Zq3"),
    };
    // The index goes into the row names, so a failing row leads back to its secret.
    for (int i = 0; i < secrets.size(); ++i) {
        const QString secret = secrets.at(i);
        // A header value ends with its line, so a secret holding a line break cannot be sent in
        // one. Only the fifth secret is left out of the header rows for this.
        const bool oneLine = !secret.contains(QLatin1Char('\n')) && !secret.contains(QLatin1Char('\r'));
        QString json = secret;
        // Backslashes are doubled first. Done after the quotes, this would also double the
        // backslash just put before each quote, and the quote would then end the JSON string
        // early.
        json.replace(QLatin1String("\\"), QLatin1String("\\\\"))
            .replace(QLatin1String("\""), QLatin1String("\\\""))
            .replace(QLatin1String("\r"), QLatin1String("\\r"))
            .replace(QLatin1String("\n"), QLatin1String("\\n"));
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        QTest::addRow("%d json", i) << QStringLiteral("{\"password\": \"%1\", \"user\": \"bob\"}").arg(json);
        QTest::addRow("%d json, own line", i) << QStringLiteral("body:\n{\"userPWD\":\"%1\"}\nend").arg(json);
        // Encoding turns & and = inside the secret into %26 and %3D, so the & before x=1 is the
        // one that ends the value. The text is filled in by a single arg() call, because a second
        // would take such percent codes for place markers.
        QTest::addRow("%d query", i) << QStringLiteral("login.do?ln=bob&pwd=%1&x=1").arg(encoded);
        QTest::addRow("%d quoted INI value", i) << QStringLiteral("[General]\nwexnoPWD=\"%1\"\nPhone=1").arg(json);
        // The secret goes in raw here, line breaks included, so the value has to run up to the
        // boundary and not just to the next line end.
        QTest::addRow("%d multipart field", i)
            << QStringLiteral("--b\r\nContent-Disposition: form-data; name=\"passwd\"\r\n\r\n%1\r\n--b--").arg(secret);
        if (oneLine) {
            QTest::addRow("%d cookie header", i) << QStringLiteral("GET / HTTP/1.1\r\nCookie: %1\r\nHost: x").arg(secret);
            QTest::addRow("%d authorization header", i) << QStringLiteral("Authorization: %1\nnext").arg(secret);
        }
    }
}

void TestLogRedact::secretsWithAwkwardCharacters()
{
    QFETCH(QString, text);
    const QString masked = LogRedact::text(text);
    QVERIFY2(!masked.contains(QLatin1String("Zq")), qPrintable(masked));
    // The marker's absence alone would also hold for an empty result, so a mask has to be there
    // too.
    QVERIFY2(masked.contains(QLatin1String(" chars>")), qPrintable(masked));
}

void TestLogRedact::extraKeys()
{
    const QString url = QStringLiteral("safeport/login.do?ln=alice&pw=xyz");
    // The call with the extra key comes first, so the plain call after it would show if ln had
    // stayed on the list. pw is masked in both.
    QCOMPARE(LogRedact::text(url, {QStringLiteral("ln")}),
             QStringLiteral("safeport/login.do?ln=<5 chars>&pw=<3 chars>"));
    QCOMPARE(LogRedact::text(url), QStringLiteral("safeport/login.do?ln=alice&pw=<3 chars>"));
}

void TestLogRedact::valueForKey()
{
    // For a whole URL the user, password and query are dropped rather than masked, while host,
    // port, path and fragment stay.
    QCOMPARE(LogRedact::url(QUrl(QStringLiteral("https://u:pw@h:8443/dav/f.txt?token=t0k&sig=s#x"))),
             QStringLiteral("https://h:8443/dav/f.txt#x"));
    QCOMPARE(LogRedact::value(QStringLiteral("pwd"), QStringLiteral("abcd")), QStringLiteral("<4 chars>"));
    QCOMPARE(LogRedact::value(QStringLiteral("Phone"), QStringLiteral("1234")), QStringLiteral("1234"));
    // The key is also the failure message, since one check serves the whole list.
    for (const char *key : {"pwd", "wexno", "wexnoPWD", "CA", "tempSSL", "PersonalData", "passwd", "userPWD", "spPwd",
                            "peer_userPwd", "Cookie", "Authorization"})
        QVERIFY2(LogRedact::isSecretKey(QLatin1String(key)), key);
}

FD_TEST_MAIN(TestLogRedact)
#include "tst_logredact.moc"
