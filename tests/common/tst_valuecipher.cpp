/*
 * Checks the stored form of short values: a fixed marker followed by the base64 of AES-128-CBC
 * cipher text. KvrEncrypt::VarLenEncrypt works in both directions, with mode 64 turning plain text
 * into the stored form and mode -1 turning it back, and it answers refused input with an empty
 * string. The known answers hold for the built-in key, which is state shared by the whole process,
 * so the test that replaces the key sets it back.
 */
#include "TestEnvironment.h"

#include "common/kvraes.h"
#include "common/kvrencrypt.h"

#include <QtTest>

#include <string>

// Known answers computed once with `openssl enc -aes-128-cbc -nopad` (zero-padded input, key and IV
// both the built-in key) and `openssl base64 -A`.
class TestValueCipher : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswers_data();
    void knownAnswers();
    void sixtyFourBytesFillFourBlocks();
    void tabEndsTheValue();
    void emptyValue();
    void refusedValues_data();
    void refusedValues();
    void malformedStoredValues_data();
    void malformedStoredValues();
    void replacedKey();
};

void TestValueCipher::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("phone number") << QByteArray("13800138000") << QByteArray("!@#$%^3QXuq/CXfDz0UgZubNhFyw==");
    // Sixteen bytes fill one block exactly and still give 24 base64 characters, as the 11-byte
    // phone number does after zero padding: a full block gets no extra padding block.
    QTest::newRow("one whole block") << QByteArray("0123456789abcdef") << QByteArray("!@#$%^F3JxGOKhDxgilirSOfxNCQ==");
    // Ten characters, but twelve bytes in UTF-8; the cipher works on the bytes.
    QTest::newRow("utf-8") << QByteArray("Pässwörd-1") << QByteArray("!@#$%^snh1dw9++td10Y/KoopBlQ==");
}

void TestValueCipher::knownAnswers()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, stored);
    QCOMPARE(QByteArray::fromStdString(KvrEncrypt::VarLenEncrypt(plain.toStdString(), 64)), stored);
    QCOMPARE(QByteArray::fromStdString(KvrEncrypt::VarLenEncrypt(stored.toStdString(), -1)), plain);
}

void TestValueCipher::sixtyFourBytesFillFourBlocks()
{
    const std::string plain(64, 'A');
    const std::string stored = KvrEncrypt::VarLenEncrypt(plain, 64);
    // 6 characters of marker, then 64 bytes in base64: 22 groups of 4 characters make 88.
    QCOMPARE(stored.size(), size_t(6 + 88));
    QCOMPARE(
        QByteArray::fromStdString(stored),
        QByteArray("!@#$%^x03iR8rZqo7b36fyFU7iBLSq3kqdR7dh5OOoh/b5NkTKUVFKYF0nzdMg2K4IwvhBA0fXPfD3XxeJE4gvhdgD5A=="));
    QCOMPARE(KvrEncrypt::VarLenEncrypt(stored, -1), plain);
}

void TestValueCipher::tabEndsTheValue()
{
    // The stored form of "abc" alone: the tab and what follows it are cut before encryption and
    // cannot be read back.
    const std::string stored = "!@#$%^UUrpeRZSA0kdfBDcktdQMQ==";
    QCOMPARE(KvrEncrypt::VarLenEncrypt("abc\tdef", 64), stored);
    QCOMPARE(KvrEncrypt::VarLenEncrypt(stored, -1), std::string("abc"));
}

void TestValueCipher::emptyValue()
{
    QCOMPARE(KvrEncrypt::VarLenEncrypt("", 64), std::string());
    QCOMPARE(KvrEncrypt::VarLenEncrypt("", -1), std::string());
}

void TestValueCipher::refusedValues_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("mode");
    QTest::newRow("65 bytes") << QByteArray(65, 'x') << 64;
    // The limit stays at 64 bytes; a larger mode does not raise it.
    QTest::newRow("65 bytes, larger mode") << QByteArray(65, 'x') << 100;
    // Refused for its mode alone: five bytes would fit.
    QTest::newRow("mode below 64") << QByteArray("short") << 32;
    QTest::newRow("mode 0") << QByteArray("short") << 0;
}

void TestValueCipher::refusedValues()
{
    QFETCH(QByteArray, text);
    QFETCH(int, mode);
    QCOMPARE(KvrEncrypt::VarLenEncrypt(text.toStdString(), mode), std::string());
}

void TestValueCipher::malformedStoredValues_data()
{
    QTest::addColumn<QByteArray>("stored");
    // 80 bytes of cipher text: more than a stored value can hold.
    QTest::newRow("five blocks") << "!@#$%^" + QByteArray(80, '\x11').toBase64();
    // Well-formed base64, but 15 bytes are one short of a cipher block.
    QTest::newRow("not whole blocks") << "!@#$%^" + QByteArray(15, '\x11').toBase64();
    QTest::newRow("one character") << QByteArray("!@#$%^A");
    QTest::newRow("marker alone") << QByteArray("!@#$%^");
    QTest::newRow("older format") << QByteArray("Ab3_x9Kq2LmNpQrStUvW");
}

void TestValueCipher::malformedStoredValues()
{
    QFETCH(QByteArray, stored);
    QCOMPARE(KvrEncrypt::VarLenEncrypt(stored.toStdString(), -1), std::string());
}

void TestValueCipher::replacedKey()
{
    QVERIFY(!KvrAES::setFixedKey("too short"));
    QVERIFY(KvrAES::setFixedKey("AnotherKey123456"));
    QCOMPARE(KvrEncrypt::VarLenEncrypt("13800138000", 64), std::string("!@#$%^sYxRN3znJGdS12hUcbLaoA=="));
    // Without this, the built-in key's known answer below would not come out again.
    QVERIFY(KvrAES::setFixedKey(KvrAES::builtInKey()));
    QCOMPARE(KvrEncrypt::VarLenEncrypt("13800138000", 64), std::string("!@#$%^3QXuq/CXfDz0UgZubNhFyw=="));
}

FD_TEST_MAIN(TestValueCipher)
#include "tst_valuecipher.moc"
