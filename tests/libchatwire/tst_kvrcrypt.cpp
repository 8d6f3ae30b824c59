/*
 * Checks the cipher against a separate calculation, fixed hex strings and its own inverse, then
 * feeds it damaged, oversized and boundary input. Expected cipher texts are assembled in the same
 * layout: a version byte, a flags byte, then a body of lead byte, checksum and data, chained by
 * XOR with the key. The lead byte is random, so tests that compare whole cipher texts first seed
 * the global generator and predict it. Base64 reading is held against Qt's own decoder on chosen
 * and on pseudo-random text.
 */
#include "CipherOracle.h"
#include "LargestAllocation.h"
#include "TestEnvironment.h"
#include "kvrcrypt.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>

#include <zlib.h>

namespace {
using CipherOracle::crc16Iso3309;
using CipherOracle::qtCompressFraming;

QByteArray oracleEncrypt(quint64 key, const QByteArray &plain, quint8 lead, bool compress)
{
    return CipherOracle::encrypt(key, plain, lead, compress);
}

// A cipher text around raw body bytes (lead byte and integrity field included by the caller).
QByteArray wrap(quint64 key, char flags, const QByteArray &body)
{
    // Version and flags stay in the clear; the XOR chain covers the body alone, so a caller can
    // announce flags independently of what the body holds.
    return QByteArray("\x03", 1) + flags + CipherOracle::xorChain(key, body);
}

// The body that goes with flag 0x02: a lead byte, the CRC-16 of the data with its high byte first,
// then the data. The lead can be a fixed 'L' because decryption asks for no particular value there
// and the checksum leaves it out.
QByteArray checksummed(const QByteArray &data)
{
    QByteArray body(1, 'L');
    const quint16 crc = crc16Iso3309(data);
    return body.append(char(crc >> 8)).append(char(crc & 0xFF)).append(data);
}

constexpr uint Seed = 7;

// Foretells the lead byte of the next encryption: it seeds qrand, takes the low eight bits of the
// first number and seeds again, so that the cipher draws the same number. Nothing may call qrand
// between this and the encryption, and the prediction holds for one encryption only.
quint8 leadForSeed()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(Seed);
    const quint8 lead = quint8(qrand() & 0xFF);
    qsrand(Seed);
    QT_WARNING_POP
    return lead;
}

// 45 characters twenty times, 900 bytes: repetitive enough that the default mode chooses
// compression, which the third frozen vector relies on.
const QByteArray Repetitive = QByteArray("the quick brown fox jumps over the lazy dog; ").repeated(20);
} // namespace

class TestKvrCrypt : public QObject
{
    Q_OBJECT

private slots:
    void frozenVectors_data()
    {
        QTest::addColumn<quint64>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<QByteArray>("expectedHex");
        // The length shows the layout: 03 for the version, 02 for the flags, one lead byte and two
        // checksum bytes, five in all for an empty text. The twelve characters of the next row
        // give 17.
        QTest::newRow("empty, key 1") << quint64(1) << QByteArray() << false << QByteArray("0302e8e8e8");
        QTest::newRow("short text, key 0")
            << quint64(0) << QByteArray("hello, world") << false << QByteArray("0302e949a1c9acc0acc3efcfb8d7a5c9ad");
        // Flags 03 mean compression together with the checksum. The 900 bytes shrink to a cipher
        // text of 70, and as the literal contains deflate output, it is tied to the exact stream
        // zlib produces for this input.
        QTest::newRow("repetitive text compresses")
            << quint64(0x0123456789ABCDEFULL) << Repetitive << true
            << QByteArray("030306d0c8412660c7be8b6d0fcefc919e52f1f20fce830c00ce72f797b1860b02"
                          "ce0ce914551d131d4e8945a4ca899aecc78ca5a97b9fa323a800d8fc5f9e71303147ff123b");
    }

    void frozenVectors()
    {
        QFETCH(quint64, key);
        QFETCH(QByteArray, plain);
        QFETCH(bool, compressed);
        QFETCH(QByteArray, expectedHex);

        KvrCrypt crypt(key);
        // Taken after the constructor, so whatever that did to the generator no longer counts, and
        // before the one encryption it predicts.
        const quint8 lead = leadForSeed();
        const QByteArray cipher = crypt.encryptToByteArray(plain);
        QCOMPARE(crypt.lastError(), 0);
        // The two comparisons differ in reach: the oracle can be asked about any input, while the
        // fixed hex also catches a change made to the cipher and the oracle alike.
        QCOMPARE(cipher.toHex(), oracleEncrypt(key, plain, lead, compressed).toHex());
        QCOMPARE(cipher.toHex(), expectedHex);
        QCOMPARE(crypt.decryptToByteArray(cipher), plain);
    }

    // The integrity field is summed eight bytes at a time with the rest byte by byte: every
    // length up to a few words, every byte value, against the bitwise sum.
    void integrityFieldAtEveryLength()
    {
        QByteArray plain;
        for (int length = 0; length <= 40; ++length) {
            KvrCrypt crypt(0x0123456789ABCDEFULL);
            // Compressed data would put other bytes under the checksum than the length being
            // tested, and the oracle is asked for the uncompressed form.
            crypt.setCompressionMode(KvrCrypt::CompressionNever);
            const quint8 lead = leadForSeed();
            QCOMPARE(crypt.encryptToByteArray(plain).toHex(),
                     oracleEncrypt(0x0123456789ABCDEFULL, plain, lead, false).toHex());
            // This encryption draws a lead byte of its own, since the seeded one is used up; the
            // round trip must not depend on it.
            QCOMPARE(crypt.decryptToByteArray(crypt.encryptToByteArray(plain)), plain);
            // Grows the text after the checks, so round n tests n bytes: 0 is the empty text, 8
            // one full word, 9 a word and a rest. The values are cut to one byte: length 4 gives
            // 303, stored as 47.
            plain.append(char(length * 73 + 11));
        }
        // 256 bytes are 32 whole words, so here the byte values go through the eight-byte steps
        // rather than the rest.
        QByteArray everyByte(256, '\0');
        for (int i = 0; i < 256; ++i)
            everyByte[i] = char(i);
        KvrCrypt crypt(3);
        crypt.setCompressionMode(KvrCrypt::CompressionNever);
        const quint8 lead = leadForSeed();
        QCOMPARE(crypt.encryptToByteArray(everyByte).toHex(), oracleEncrypt(3, everyByte, lead, false).toHex());
    }

    void textFormsRoundTrip()
    {
        KvrCrypt crypt(42);
        const QString text = QStringLiteral("Grüße, 世界");
        const QString cipherText = crypt.encryptToString(text);
        QVERIFY(!cipherText.isEmpty());
        // fromBase64 skips characters outside its alphabet, so this only shows that something
        // decodes; the next check proves the content.
        QVERIFY(!QByteArray::fromBase64(cipherText.toLatin1()).isEmpty());
        QCOMPARE(crypt.decryptToString(cipherText), text);
        // Deciphered text stops at the first zero byte.
        QCOMPARE(crypt.decryptToString(crypt.encryptToByteArray(QByteArray("ab\0cd", 5))), QStringLiteral("ab"));

        // From here on the hash takes the place of the checksum. With compression off the flags
        // are 0x04 alone, even for a text the default mode would compress.
        crypt.setIntegrityProtectionMode(KvrCrypt::ProtectionHash);
        crypt.setCompressionMode(KvrCrypt::CompressionNever);
        const QByteArray hashed = crypt.encryptToByteArray(Repetitive);
        QCOMPARE(int(hashed.at(1)), 0x04);
        QCOMPARE(crypt.decryptToByteArray(hashed), Repetitive);
    }

    void failures()
    {
        KvrCrypt crypt(1);
        const QByteArray cipher = crypt.encryptToByteArray(QByteArray("secret"));

        // The wrong key is noticed through the checksum: the body unchains to other bytes, and the
        // caller gets an empty result instead of garbage.
        KvrCrypt wrongKey(2);
        QCOMPARE(wrongKey.decryptToByteArray(cipher), QByteArray());
        QCOMPARE(wrongKey.lastError(), int(KvrCrypt::ErrorIntegrityFailed));

        QByteArray badVersion = cipher;
        badVersion[0] = 0x02;
        // ignoreMessage has to come before the call that warns. It swallows one message and fails
        // the test if that never arrives, which is why the missing-key warning below is announced
        // twice.
        QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
        QCOMPARE(crypt.decryptToByteArray(badVersion), QByteArray());
        QCOMPARE(crypt.lastError(), int(KvrCrypt::ErrorUnknownVersion));

        // Too short to be a cipher text: empty, and the last error stays what it was.
        QCOMPARE(crypt.decryptToByteArray(QByteArray("\x03\x02", 2)), QByteArray());
        QCOMPARE(crypt.lastError(), int(KvrCrypt::ErrorUnknownVersion));

        KvrCrypt noKey;
        QTest::ignoreMessage(QtWarningMsg, "No key set.");
        QCOMPARE(noKey.encryptToByteArray(QByteArray("x")), QByteArray());
        QCOMPARE(noKey.lastError(), int(KvrCrypt::ErrorNoKeySet));
        QTest::ignoreMessage(QtWarningMsg, "No key set.");
        // AwI= decodes to the bytes 03 02, too short for a cipher text, yet the warning is about
        // the key: that check comes first. The result must be null, not merely empty.
        QVERIFY(noKey.decryptToString(QStringLiteral("AwI=")).isNull());
    }

    // Each row is compressed data in Qt's framing, four bytes of big-endian length before a zlib
    // stream, with a word that the warning must contain.
    void decompressionBombs_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("warning");
        QByteArray lyingHeader = qtCompressFraming(QByteArray("tiny"));
        // Overwrites the four length bytes alone; the stream still holds "tiny". The value is
        // 65,536 short of 2 GiB, so it stays positive as a signed 32-bit number.
        qToBigEndian<quint32>(0x7FFF0000u, lyingHeader.data());
        QTest::newRow("declared length of 2 GiB") << lyingHeader << "too large";

        // The opposite lie: the header promises 100 bytes while the stream inflates to 4,096 more
        // than the limit. A decoder that checked only the header would let it through.
        QByteArray hugeStream = qtCompressFraming(QByteArray(KvrCrypt::MaxDecompressedSize + 4096, 'z'));
        qToBigEndian<quint32>(100u, hugeStream.data());
        QTest::newRow("stream beyond the limit behind a small header") << hugeStream << "exceeds";

        // The header stays true here; the stream breaks off halfway, so inflating runs out of
        // input.
        QByteArray damaged = qtCompressFraming(Repetitive);
        damaged.truncate(damaged.size() / 2);
        QTest::newRow("damaged stream") << damaged << "corrupted";
    }

    // Each is refused without a large allocation, and says why through the error code.
    void decompressionBombs()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, warning);
        // The checksum is taken over the compressed bytes and is right, so the integrity check
        // passes and the failure has to come from decompression.
        const QByteArray cipher = wrap(5, 0x03, checksummed(data));
        KvrCrypt crypt(5);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        // Brackets the decryption alone, so that the buffers made by the test itself are not
        // measured.
        LargestAllocation::start();
        const QByteArray plain = crypt.decryptToByteArray(cipher);
        const size_t largest = LargestAllocation::stop();
        // Output up to the limit may be buffered, with 4,096 bytes of slack; a block of the size
        // declared in the first row would fail here.
        QVERIFY2(largest <= size_t(KvrCrypt::MaxDecompressedSize) + 4096, qPrintable(QString::number(largest)));
        QVERIFY(plain.isEmpty());
        QCOMPARE(crypt.lastError(), int(KvrCrypt::ErrorDecompressionFailed));
        // The text form runs into the same refusal, so the warning is due a second time.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        QVERIFY(crypt.decryptToString(QString::fromLatin1(cipher.toBase64())).isEmpty());
        QCOMPARE(crypt.lastError(), int(KvrCrypt::ErrorDecompressionFailed));

        // The next good text clears it.
        QCOMPARE(crypt.decryptToByteArray(crypt.encryptToByteArray(Repetitive)), Repetitive);
        QCOMPARE(crypt.lastError(), int(KvrCrypt::ErrorNoError));
    }

    // The received envelope's Base64 must read exactly as Qt reads it, whatever a sender wrote.
    void base64ReadsAsQtDoes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        // QUJD stands for the three bytes "ABC"; the next two rows encode two bytes and one, which
        // covers both lengths of padding.
        QTest::newRow("no padding") << QByteArray("QUJD");
        QTest::newRow("one padding") << QByteArray("QUI=");
        QTest::newRow("two padding") << QByteArray("QQ==");
        QByteArray everyByte(256, '\0');
        for (int i = 0; i < 256; ++i)
            everyByte[i] = char(i);
        QTest::newRow("every byte") << everyByte.toBase64();
        QTest::newRow("padding missing") << QByteArray("QQ");
        QTest::newRow("'=' inside") << QByteArray("QQ==QUJD");
        QTest::newRow("'=' first") << QByteArray("=QUJ");
        QTest::newRow("'=' then a letter") << QByteArray("QU=D");
        QTest::newRow("line break inside") << QByteArray("QUJD\nQUJD");
        QTest::newRow("white space around") << QByteArray(" QUJD\n");
        QTest::newRow("padding then white space") << QByteArray("QQ==\n\n\n\n");
        QTest::newRow("outside the alphabet") << QByteArray("QU*D");
        QTest::newRow("url alphabet") << QByteArray("-_-_");
        QTest::newRow("high bytes") << QByteArray("QU\xc3\xa9");
        QTest::newRow("zero byte") << QByteArray("QU\0D", 4);
    }

    void base64ReadsAsQtDoes()
    {
        QFETCH(QByteArray, text);
        // Qt's decoder is the reference, so the rows need no expected result: malformed text
        // counts as read correctly when both agree.
        QCOMPARE(KvrCrypt::fromBase64(text.constData(), text.size()), QByteArray::fromBase64(text));
    }

    void base64ReadsAsQtDoesOnRandomText()
    {
        // Mostly alphabet, some padding, white space and stray characters, every length up to 16.
        static const char characters[] = "ABCXYZabcxyz0189+/+/==\n \r\t-_*.";
        // With a fixed seed, a failing text turns up again at the same round of the next run.
        QRandomGenerator generator(11);
        for (int round = 0; round < 200000; ++round) {
            QByteArray text(int(generator.bounded(17)), Qt::Uninitialized);
            // Subtracting one from sizeof keeps the closing zero of the literal out of the draw.
            for (char &c : text)
                c = characters[generator.bounded(int(sizeof(characters) - 1))];
            QCOMPARE(KvrCrypt::fromBase64(text.constData(), text.size()), QByteArray::fromBase64(text));
        }
    }

    // The bound is inclusive: exactly MaxDecompressedSize bytes pass, while the row with 4,096
    // more is refused. A run of one letter compresses well, so in the default mode the text comes
    // back through the decompressor.
    void limitItselfIsAccepted()
    {
        const QByteArray plain(KvrCrypt::MaxDecompressedSize, 'q');
        KvrCrypt crypt(9);
        QCOMPARE(crypt.decryptToByteArray(crypt.encryptToByteArray(plain)), plain);
    }
};

FD_TEST_MAIN(TestKvrCrypt)
#include "tst_kvrcrypt.moc"
