// Labelling and restoring files in place (FileEncryption::enFile, denFile) on files of the sizes
// given, beside the openssl tool enciphering the same file to Base64 with the same key and IV in
// the same run (one CBC stream, so the tool does slightly less work than the 4096-byte chunks);
// and the process's peak memory (VmHWM) after each size, which must not grow with the file.
//
// Usage: bench_enfile [size in MB ...] (default 1 100 1000)

#include "benchhome.h"
#include "fileencryption.h"

#include "customized_version/customizedversion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <cstdio>

namespace {

// The process's peak resident size, in KiB.
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

bool makeFile(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); i += 4)
        *reinterpret_cast<quint32 *>(block.data() + i) = QRandomGenerator::global()->generate();
    for (qint64 left = bytes; left > 0; left -= block.size())
        file.write(block.constData(), qMin<qint64>(left, block.size()));
    return file.flush();
}

double seconds(QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::BenchHome home(QStringLiteral("/tmp"), QStringLiteral("bench_enfile"));
    QCoreApplication app(argc, argv);
    bench::installQuietLog();
    // No installation setting: the built-in key.
    CustomizedVersion::setInstallFolder(home.path());

    QList<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toLongLong();
    if (sizes.isEmpty())
        sizes = {1, 100, 1000};

    QByteArray fileKey;
    QByteArray fileIv;
    if (!FileEncryption::fileKey(&fileKey, &fileIv))
        return 1;
    const QString key = QString::fromLatin1(fileKey.toHex());
    const QString iv = QString::fromLatin1(fileIv.toHex());
    std::printf("%8s %12s %12s %12s %10s %10s %12s\n", "MB", "enFile MB/s", "denFile MB/s", "openssl MB/s",
                "en/tool", "den/tool", "VmHWM KiB");
    for (const qint64 megabytes : sizes) {
        const qint64 bytes = megabytes * 1000 * 1000;
        const QString path = home.path() + QStringLiteral("/file.bin");
        if (!makeFile(path, bytes)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }

        QElapsedTimer timer;
        timer.start();
        QProcess tool;
        tool.setStandardOutputFile(home.path() + QStringLiteral("/tool.b64"));
        tool.start(QStringLiteral(FD_OPENSSL_BIN), {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"), key,
                                               QStringLiteral("-iv"), iv, QStringLiteral("-a"), QStringLiteral("-A"),
                                               QStringLiteral("-in"), path});
        if (!tool.waitForFinished(-1) || tool.exitCode() != 0) {
            std::fprintf(stderr, "openssl failed\n");
            return 1;
        }
        const double toolSeconds = seconds(timer);
        QFile::remove(home.path() + QStringLiteral("/tool.b64"));

        FileEncryption encryption;
        timer.restart();
        const int labelled = encryption.enFile(path, QStringLiteral("bench"), 1);
        const double enSeconds = seconds(timer);
        timer.restart();
        const int restored = encryption.denFile(path);
        const double denSeconds = seconds(timer);
        if (labelled != 1 || restored != 1 || QFile(path).size() != bytes) {
            std::fprintf(stderr, "enFile %d, denFile %d: the file did not come back\n", labelled, restored);
            return 1;
        }
        QFile::remove(path);

        const double mb = double(bytes) / 1e6;
        std::printf("%8lld %12.1f %12.1f %12.1f %10.2f %10.2f %12ld\n", static_cast<long long>(megabytes), mb / enSeconds,
                    mb / denSeconds, mb / toolSeconds, toolSeconds / enSeconds, toolSeconds / denSeconds, peakKiB());
        std::fflush(stdout);
    }
    return 0;
}
