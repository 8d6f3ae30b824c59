/*
 * Fails when a text in the program's sources lacks a finished en_US or zh_TW translation. For each
 * language the stored .ts file is copied to a temporary folder, lupdate merges the current source
 * texts into that copy, and the copy is parsed for open entries. The stored file itself is only
 * read, so a run leaves the source tree as it was.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {
// Source texts whose translation is missing or still marked unfinished.
QStringList untranslated(const QString &tsFile)
{
    QFile file(tsFile);
    // An unreadable file is reported as an entry, because an empty list would count as fully
    // translated.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read ") + tsFile};
    QStringList missing;
    QXmlStreamReader xml(&file);
    // These three values carry over from element to element: the context name comes before its
    // messages, and a source before its translation.
    QString context;
    QString source;
    bool numerus = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        } else if (xml.name() == QLatin1String("translation")) {
            // Attributes are read before readElementText(), which moves the reader on to the end
            // tag.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            // The order of the tests matters: for a plural text !numerus stops the condition
            // before readElementText(), which would raise an error on the nested numerusform
            // elements.
            if (type == QLatin1String("unfinished"))
                missing.append(context + QStringLiteral(": ") + source);
            // A text with a number has one form per plural, each checked on its own.
            else if (!numerus && type.isEmpty() && xml.readElementText().isEmpty())
                missing.append(context + QStringLiteral(": ") + source);
        } else if (xml.name() == QLatin1String("numerusform")) {
            if (xml.readElementText().isEmpty())
                missing.append(context + QStringLiteral(": ") + source);
        }
    }
    // Broken XML also ends the loop, so the error is listed to keep a half-read file from passing.
    if (xml.hasError())
        missing.append(tsFile + QStringLiteral(": ") + xml.errorString());
    return missing;
}
} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void everyTextIsTranslated_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en_US";
        QTest::newRow("traditional Chinese") << "zh_TW";
    }

    void everyTextIsTranslated()
    {
        QFETCH(QString, language);
        const QString sources = QStringLiteral(FD_PROGRAM_SOURCES);
        QTemporaryDir dir;
        const QString ts = dir.filePath(language + QStringLiteral(".ts"));
        QVERIFY(QFile::copy(sources + QStringLiteral("/resources/translate/") + language + QStringLiteral(".ts"), ts));
        // The copy takes over the permissions of the original, and lupdate must be able to write
        // even when the source tree is read-only.
        QFile::setPermissions(ts, QFile::ReadOwner | QFile::WriteOwner);

        // Scan the sources as the maintainers' update does, into a copy, and look at what is open.
        QProcess lupdate;
        // With both channels merged, the readAll() below also shows what lupdate wrote to stderr.
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        // With -no-obsolete, texts that are gone from the sources are dropped from the copy.
        lupdate.start(QStringLiteral(FD_LUPDATE_BIN), {QStringLiteral("-locations"), QStringLiteral("none"),
                                                       QStringLiteral("-no-obsolete"), sources,
                                                       QStringLiteral("-extensions"), QStringLiteral("cpp,h,ui,qml,js"),
                                                       QStringLiteral("-ts"), ts});
        // Also false when lupdate could not be started; the two minutes replace Qt's default limit
        // of 30 seconds.
        QVERIFY(lupdate.waitForFinished(120000));
        QVERIFY2(lupdate.exitCode() == 0, lupdate.readAll().constData());

        const QStringList missing = untranslated(ts);
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("build the target fd_lupdate and translate in src/resources/translate/%1.ts:\n")
                                .arg(language)
                            + missing.join(QLatin1Char('\n'))));
    }
};

FD_TEST_MAIN(TestTranslations)
#include "tst_translations.moc"
