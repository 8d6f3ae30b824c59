#include "fileencryption.h"

#include "customized_version/customizedversion.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QWaitCondition>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPlainChunk = 4096;
// A full chunk: 4112 cipher bytes as Base64.
constexpr quint32 kFullChunkText = 5484;
constexpr int kKeyLength = 32;
constexpr int kIvLength = 16;
constexpr int kKeyStringLength = 16;

quint64 base64Length(quint64 bytes)
{
    return (bytes + 2) / 3 * 4;
}

// The Base64 length of a body for size plain bytes.
quint64 bodyLength(quint64 size)
{
    const quint64 rest = size % kPlainChunk;
    return size / kPlainChunk * kFullChunkText + (rest ? base64Length((rest / 16 + 1) * 16) : 0);
}

// Up to length bytes, fewer only at the end of the file; -1 on a read error.
qint64 readBlock(QFile &file, char *buffer, qint64 length)
{
    qint64 total = 0;
    while (total < length) {
        const qint64 got = file.read(buffer + total, length - total);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

// Every 32-bit field, by value: the packed fields may sit at any address.
void convertLengths(EnFileHead &head, quint32 (*convert)(quint32))
{
    head.offset = convert(head.offset);
    head.chunkLength = convert(head.chunkLength);
    head.chunkCount = convert(head.chunkCount);
    head.lastChunkLength = convert(head.lastChunkLength);
    head.enFileLength = convert(head.enFileLength);
    head.exOffset = convert(head.exOffset);
    head.exLength = convert(head.exLength);
}

// Chunks read, enciphered and written together: large reads and writes, buffers made once a file.
constexpr int kChunksPerBatch = 128;
constexpr int kCipherChunk = kPlainChunk + 16;

// Standard Base64, padded, nothing else allowed; -1 on anything else. Each chunk is decoded on its
// own, so the decoder runs a few thousand bytes at a time.
int decodeBase64(const char *text, int length, unsigned char *out)
{
    static const auto table = [] {
        std::array<signed char, 256> values;
        values.fill(-1);
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return values;
    }();
    if (length % 4 != 0)
        return -1;
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    int padding = 0;
    if (length >= 4 && in[length - 1] == '=')
        padding = in[length - 2] == '=' ? 2 : 1;
    const int full = length - (padding ? 4 : 0);
    unsigned char *at = out;
    for (int i = 0; i < full; i += 4) {
        const int a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
        if ((a | b | c | d) < 0)
            return -1;
        const unsigned value = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
        at[0] = static_cast<unsigned char>(value >> 16);
        at[1] = static_cast<unsigned char>(value >> 8);
        at[2] = static_cast<unsigned char>(value);
        at += 3;
    }
    if (padding) {
        const unsigned char *last = in + full;
        const int a = table[last[0]], b = table[last[1]], c = padding == 1 ? table[last[2]] : 0;
        if ((a | b | c) < 0)
            return -1;
        const unsigned value = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6;
        *at++ = static_cast<unsigned char>(value >> 16);
        if (padding == 1)
            *at++ = static_cast<unsigned char>(value >> 8);
    }
    return int(at - out);
}

struct FreeContext
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, FreeContext>;

// Every chunk is a CBC stream of its own under the same key and IV: the key is scheduled once,
// and each chunk only starts again from the IV.
class ChunkCipher
{
public:
    bool start(bool encrypt)
    {
        QByteArray key;
        QByteArray iv;
        if (!FileEncryption::fileKey(&key, &iv))
            return false;
        m_iv = iv;
        m_context.reset(EVP_CIPHER_CTX_new());
        const bool ok = m_context
            && EVP_CipherInit_ex(m_context.get(), EVP_aes_256_cbc(), nullptr,
                                 reinterpret_cast<const unsigned char *>(key.constData()),
                                 reinterpret_cast<const unsigned char *>(m_iv.constData()), encrypt ? 1 : 0)
                == 1;
        OPENSSL_cleanse(key.data(), size_t(key.size()));
        return ok;
    }
    ~ChunkCipher()
    {
        if (!m_iv.isEmpty())
            OPENSSL_cleanse(m_iv.data(), size_t(m_iv.size()));
    }

    // out has room for length + 16 bytes; the length written, or -1.
    int run(const unsigned char *in, int length, unsigned char *out)
    {
        int written = 0;
        int last = 0;
        if (EVP_CipherInit_ex(m_context.get(), nullptr, nullptr, nullptr,
                              reinterpret_cast<const unsigned char *>(m_iv.constData()), -1)
                != 1
            || (length && EVP_CipherUpdate(m_context.get(), out, &written, in, length) != 1)
            || EVP_CipherFinal_ex(m_context.get(), out + written, &last) != 1)
            return -1;
        return written + last;
    }

private:
    CipherContext m_context;
    QByteArray m_iv;
};

bool hkdf(const QByteArray &secret, const char *info, int length, QByteArray *out)
{
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX *context = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    if (!context)
        return false;
    char digest[] = "SHA256";
    QByteArray key = secret;
    QByteArray label(info);
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key.data(), size_t(key.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, label.data(), size_t(label.size())),
        OSSL_PARAM_construct_end(),
    };
    out->resize(length);
    const bool ok = EVP_KDF_derive(context, reinterpret_cast<unsigned char *>(out->data()), size_t(length), params) == 1;
    EVP_KDF_CTX_free(context);
    return ok;
}

} // namespace

const char FileEncryption::kKeySetting[] = "ENFILE_KEY";
// Frozen: files labelled under it must stay readable.
const char FileEncryption::kDefaultKey[] = "kV7#qLm2@Zr9!xTe";
const char FileEncryption::kKeyInfo[] = "labelled file aes-256-cbc key";
const char FileEncryption::kIvInfo[] = "labelled file aes-256-cbc iv";

FileEncryption::FileEncryption(QObject *parent)
    : QObject(parent)
{
}

namespace {

// Labelling or restoring a file reads its header and replaces it whole: two at once on the same
// file would both find it unlabelled and label it twice. Each takes its file's turn, whichever
// thread it runs on.
QMutex &turnsMutex()
{
    static QMutex mutex;
    return mutex;
}

QWaitCondition &turnEnded()
{
    static QWaitCondition ended;
    return ended;
}

QSet<QString> &filesInTurn()
{
    static QSet<QString> files;
    return files;
}

class FileTurn
{
public:
    explicit FileTurn(const QString &path)
        : m_path(path)
    {
        QMutexLocker lock(&turnsMutex());
        while (filesInTurn().contains(m_path))
            turnEnded().wait(&turnsMutex());
        filesInTurn().insert(m_path);
    }
    ~FileTurn()
    {
        QMutexLocker lock(&turnsMutex());
        filesInTurn().remove(m_path);
        turnEnded().wakeAll();
    }
    FileTurn(const FileTurn &) = delete;
    FileTurn &operator=(const FileTurn &) = delete;

private:
    const QString m_path;
};

// A file read through a descriptor this code opened, and closed by this code too: a close made
// inside Qt is one the thread checker does not follow (Qt is built without it), so the descriptor's
// number would stay marked as this thread's, and its next owner be reported as racing with us.
class CheckedFile : public QFile
{
public:
    ~CheckedFile() override { CheckedFile::close(); }

    bool openDescriptor(int fd)
    {
        if (!open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            return false;
        m_fd = fd;
        return true;
    }

    void close() override
    {
        QFile::close();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// The file target names, opened once: its kind and, when asked, its names are checked on the
// descriptor that is then read, so a rename between the check and the reading cannot slip another
// file in. The replacement takes the place of one name only: under any other name of the file the
// old contents would stay, the clear text of a labelled file among them.
bool openChecked(const QString &target, const QString &path, const char *operation, bool oneName, CheckedFile &file)
{
    // Without waiting: a pipe renamed in would otherwise hold the open until a writer came.
    const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        qInfo().noquote() << operation << "cannot open" << path << std::strerror(errno);
        return false;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        qInfo().noquote() << "FileEncryption: no regular file:" << path;
        ::close(fd);
        return false;
    }
    if (oneName && status.st_nlink > 1) {
        qWarning().noquote() << operation << "refused:" << path << "is one of" << status.st_nlink
                             << "names of the same file (hard links); the others would keep its old contents";
        ::close(fd);
        return false;
    }
    if (!file.openDescriptor(fd)) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

QString FileEncryption::regularFile(const QString &path)
{
    const QString target = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
    struct stat status;
    if (target.isEmpty() || ::stat(QFile::encodeName(target).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        qInfo().noquote() << "FileEncryption: no regular file:" << path;
        return QString();
    }
    return target;
}

bool FileEncryption::fileKey(QByteArray *key, QByteArray *iv)
{
    QByteArray secret = CustomizedVersion::installSetting(QLatin1String(kKeySetting)).toString().toUtf8();
    if (secret.size() != kKeyStringLength) {
        if (!secret.isEmpty())
            qWarning() << "ENFILE_KEY of installConfig.ini is not 16 bytes long; the built-in key applies";
        secret = QByteArray(kDefaultKey);
    }
    if (hkdf(secret, kKeyInfo, kKeyLength, key) && hkdf(secret, kIvInfo, kIvLength, iv))
        return true;
    qWarning() << "FileEncryption: the file key cannot be derived";
    return false;
}

bool FileEncryption::writeHeader(EnFileHead *head, QFileDevice *file)
{
    EnFileHead stored = *head;
    convertLengths(stored, [](quint32 value) { return UINT32_STOB(value); });
    return file->write(reinterpret_cast<const char *>(&stored), sizeof stored) == qint64(sizeof stored);
}

bool FileEncryption::readHeader(EnFileHead *head, QFileDevice *file)
{
    EnFileHead stored;
    if (file->read(reinterpret_cast<char *>(&stored), sizeof stored) != qint64(sizeof stored))
        return false;
    convertLengths(stored, [](quint32 value) { return UINT32_BTOS(value); });
    *head = stored;
    return true;
}

int FileEncryption::isEnLable(QString path, EnFileHead *out)
{
    const QString target = regularFile(path);
    CheckedFile file;
    if (target.isEmpty() || !openChecked(target, path, "isEnLable", false, file)) {
        qInfo().noquote() << "open error islable -1" << path;
        return -1;
    }
    return labelOf(&file, out);
}

int FileEncryption::labelOf(QFileDevice *file, EnFileHead *out)
{
    EnFileHead head;
    if (!readHeader(&head, file))
        return 0;
    if (out)
        *out = head;
    if (head.startMarker != kEnFileStartMarker || head.endMarker != kEnFileEndMarker)
        return 0;
    return head.isEnLable;
}

int FileEncryption::getLevel(QString path)
{
    EnFileHead head;
    const int label = isEnLable(path, &head);
    if (label == 0)
        return 0;
    return label == 1 ? head.level : -1;
}

int FileEncryption::getFileState(QString path)
{
    EnFileHead head;
    return isEnLable(path, &head) == 1 ? head.fileState : -1;
}

int FileEncryption::getEnFileInfo(QString path, QString &json)
{
    EnFileHead head;
    const int label = isEnLable(path, &head);
    if (label != 1)
        return label == 0 ? 0 : -1;
    const QByteArray peo(head.enFilePeo, int(qstrnlen(head.enFilePeo, sizeof head.enFilePeo)));
    const QJsonObject info {
        {QStringLiteral("level"), head.level},
        {QStringLiteral("fileState"), head.fileState},
        {QStringLiteral("isEnLable"), head.isEnLable},
        {QStringLiteral("offset"), qint32(head.offset)},
        {QStringLiteral("chunkLength"), qint32(head.chunkLength)},
        {QStringLiteral("chunkCount"), qint32(head.chunkCount)},
        {QStringLiteral("lastChunkLength"), qint32(head.lastChunkLength)},
        {QStringLiteral("enFileLength"), qint32(head.enFileLength)},
        {QStringLiteral("enFilePeo"), QString::fromUtf8(peo)},
        {QStringLiteral("exOffset"), qint32(head.exOffset)},
        {QStringLiteral("exLength"), qint32(head.exLength)},
    };
    json = QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Indented));
    return 1;
}

bool FileEncryption::replaceOriginal(QSaveFile &replacement)
{
    return replacement.commit();
}

int FileEncryption::enFile(QString path, QString fromId, int level)
{
    const QString target = regularFile(path);
    if (target.isEmpty())
        return -1;
    const FileTurn turn(target);
    CheckedFile source;
    if (!openChecked(target, path, "enFile", true, source))
        return -1;
    EnFileHead head;
    const int label = labelOf(&source, &head);
    qDebug() << "enFile isEnLable:" << label;
    if (label == 1)
        return head.fileState == 1 ? head.level : 0;
    if (label != 0 || !source.seek(0))
        return -1;
    // Every length of the header is 32 bits wide.
    if (bodyLength(quint64(source.size())) > 0xffffffffULL) {
        qWarning().noquote() << "enFile: too large to label:" << path << source.size() << "bytes";
        return -1;
    }
    // Written beside the file and renamed over it once complete; dropped, with the file untouched,
    // on every early return.
    QSaveFile replacement(target);
    if (!replacement.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "enFile: cannot write beside" << path << replacement.errorString();
        return 0;
    }
    ChunkCipher cipher;
    if (!cipher.start(true)) {
        qWarning() << "enFile: the cipher cannot start";
        return -1;
    }

    EnFileHead made;
    memset(&made, 0, sizeof made);
    made.startMarker = kEnFileStartMarker;
    made.endMarker = kEnFileEndMarker;
    made.level = int8_t(level);
    made.fileState = 1;
    made.isEnLable = 1;
    made.offset = sizeof(EnFileHead);
    const QByteArray id = fromId.toUtf8().left(int(sizeof made.enFilePeo));
    memcpy(made.enFilePeo, id.constData(), size_t(id.size()));
    // A placeholder, so that the body starts after it; the counts follow at the end.
    if (!writeHeader(&made, &replacement))
        return -1;

    std::vector<unsigned char> plain(size_t(kChunksPerBatch) * kPlainChunk);
    // EVP_EncodeBlock ends each chunk's text with a NUL, which the next chunk's text overwrites.
    std::vector<char> text(size_t(kChunksPerBatch) * kFullChunkText + 1);
    unsigned char enciphered[kCipherChunk];
    quint64 total = 0;
    for (;;) {
        const qint64 got = readBlock(source, reinterpret_cast<char *>(plain.data()), qint64(plain.size()));
        if (got < 0) {
            qWarning().noquote() << "enFile: read error:" << path << source.errorString();
            return -1;
        }
        if (got == 0)
            break;
        int textLength = 0;
        for (qint64 at = 0; at < got; at += kPlainChunk) {
            const int length = cipher.run(plain.data() + at, int(qMin<qint64>(kPlainChunk, got - at)), enciphered);
            if (length < 0) {
                qInfo() << "aesEncrypt failed";
                return -1;
            }
            const int chunkText
                = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()) + textLength, enciphered, length);
            if (made.chunkCount == 0)
                made.chunkLength = quint32(chunkText);
            made.lastChunkLength = quint32(chunkText);
            ++made.chunkCount;
            textLength += chunkText;
        }
        if (replacement.write(text.data(), textLength) != textLength)
            return -1;
        total += quint64(textLength);
        if (got < qint64(plain.size()))
            break;
    }
    // The file may have grown since it was measured.
    if (total > 0xffffffffULL) {
        qWarning().noquote() << "enFile: grew too large to label:" << path;
        return -1;
    }
    made.enFileLength = quint32(total);
    if (!replacement.seek(0) || !writeHeader(&made, &replacement))
        return -1;
    source.close();
    if (!replaceOriginal(replacement)) {
        qWarning().noquote() << "enFile: the labelled file cannot replace" << path << replacement.errorString();
        return -1;
    }
    return 1;
}

int FileEncryption::denFile(QString path)
{
    const QString target = regularFile(path);
    if (target.isEmpty())
        return -1;
    const FileTurn turn(target);
    CheckedFile source;
    if (!openChecked(target, path, "denFile", true, source)) {
        qInfo() << "islable -1";
        return -1;
    }
    EnFileHead head;
    const int label = labelOf(&source, &head);
    if (label == 0)
        return 0;
    if (label != 1)
        return -1;
    if (head.fileState != 1)
        return 1;

    // Nothing is sized from a header that does not describe this file.
    const qint64 size = source.size();
    if (head.offset != sizeof(EnFileHead) || head.chunkLength > kFullChunkText
        || (head.chunkLength == 0 && (head.chunkCount != 0 || size > qint64(sizeof(EnFileHead))))
        || qint64(head.enFileLength) != size - qint64(sizeof(EnFileHead))) {
        qWarning().noquote() << "denFile: the header does not fit the file:" << path;
        return -1;
    }
    QSaveFile replacement(target);
    if (!replacement.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "denFile: cannot write beside" << path << replacement.errorString();
        return 0;
    }
    ChunkCipher cipher;
    if (!cipher.start(false)) {
        qWarning() << "denFile: the cipher cannot start";
        return -1;
    }

    if (!source.seek(head.offset))
        return -1;
    // The body is read in whole chunks of the stored length, the last one whatever remains.
    const qint64 chunkText = head.chunkLength;
    std::vector<char> text(size_t(kChunksPerBatch) * size_t(qMax<qint64>(chunkText, 1)));
    // Deciphering may write a block beyond the plain text before the padding is taken off.
    std::vector<unsigned char> plain(size_t(kChunksPerBatch) * (kPlainChunk + 2 * 16));
    unsigned char decoded[kFullChunkText / 4 * 3];
    while (chunkText) {
        const qint64 got = readBlock(source, text.data(), qint64(text.size()));
        if (got < 0) {
            qWarning().noquote() << "denFile: read error:" << path << source.errorString();
            return -1;
        }
        if (got == 0)
            break;
        int plainLength = 0;
        for (qint64 at = 0; at < got; at += chunkText) {
            const int textLength = int(qMin(chunkText, got - at));
            const int cipherLength = decodeBase64(text.data() + at, textLength, decoded);
            const int length = cipherLength < 0 ? -1 : cipher.run(decoded, cipherLength, plain.data() + plainLength);
            if (length < 0) {
                qInfo() << "aesDecrypt failed";
                return -1;
            }
            plainLength += length;
        }
        if (replacement.write(reinterpret_cast<const char *>(plain.data()), plainLength) != plainLength)
            return -1;
        if (got < qint64(text.size()))
            break;
    }
    source.close();
    if (!replaceOriginal(replacement)) {
        qWarning().noquote() << "denFile: the restored file cannot replace" << path << replacement.errorString();
        return -1;
    }
    return 1;
}
