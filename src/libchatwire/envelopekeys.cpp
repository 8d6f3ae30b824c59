/*
 * Supplies the 64-bit keys of the IM envelope from one of two sources: the ini file beside the
 * program or the compiled-in numbers. keyList() decides on its first call and keeps that table
 * until the process ends, so later edits of the file need a restart. A setting is taken whole or
 * not at all; the two sources are never mixed.
 */
#include "envelopekeys.h"
#include "settingsfilecheck.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace chatwire {

namespace {
const char *const SettingName = "IM_ENVELOPE_KEYS";

EnvelopeKeys::Table installationTable()
{
    // applicationDirPath() needs the application object. A first keyList() call made before it
    // exists therefore fixes the built-in table for the whole run.
    if (!QCoreApplication::instance())
        return EnvelopeKeys::builtIn();
    return EnvelopeKeys::fromSettingsFile(QCoreApplication::applicationDirPath()
                                          + QStringLiteral("/installConfig.ini"));
}
} // namespace

const EnvelopeKeys::Table &EnvelopeKeys::builtIn()
{
    static const Table table = {
        0x63329ED30C14B3C7ULL, 0x944A0783626C4193ULL, 0xB99D672C5BFF9D84ULL, 0x22AE0A6D4C860AFEULL,
        0x65827AE8A988A3A0ULL, 0x38FA78CD90883219ULL, 0x4B3D5E51E1F64C7DULL, 0x2007979102665DEBULL,
        0x497833FF6715686AULL, 0xE02431ED2E200497ULL, 0x682DA022889F5B41ULL,
    };
    return table;
}

const EnvelopeKeys::Table &EnvelopeKeys::keyList()
{
    static const Table table = installationTable();
    return table;
}

EnvelopeKeys::Table EnvelopeKeys::fromSettingsFile(const QString &path)
{
    if (!QFileInfo::exists(path) || !SettingsFileCheck::readable(path))
        return builtIn();
    QSettings settings(path, QSettings::IniFormat);
    const QVariant value = settings.value(QLatin1String(SettingName));
    if (!value.isValid())
        return builtIn();

    // QSettings hands a value with commas back as a list.
    const QStringList parts
        = value.type() == QVariant::StringList ? value.toStringList() : value.toString().split(QLatin1Char(','));
    Table table {};
    // One number too few or too many rejects the setting.
    bool ok = parts.size() == Count;
    // Base 0 lets the prefix decide: "0x10" gives 16, "010" is octal and gives 8.
    for (int i = 0; ok && i < Count; ++i) {
        table[size_t(i)] = parts.at(i).trimmed().toULongLong(&ok, 0);
        // All bits set is how the envelope says "not enciphered"; it cannot be a key.
        ok = ok && table[size_t(i)] != ~quint64(0);
    }
    if (!ok) {
        qWarning("%s in %s is not %d numbers; the built-in envelope keys apply", SettingName, qPrintable(path), Count);
        return builtIn();
    }
    return table;
}

} // namespace chatwire
