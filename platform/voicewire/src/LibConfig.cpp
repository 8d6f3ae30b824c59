/*
 * Turns standard C++ strings and JSON text into Qt values and passes them to the process-wide
 * LibSettings instance, which checks them and tells its subscribers. No settings are kept here, so
 * what one LibConfig object sets can be read through another.
 */
#include "LibConfig.h"

#include "LibSettings.h"

#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLibConfig, "voicewire.config")

LibConfig::LibConfig() = default;

void LibConfig::setValue(const std::string &key, bool value)
{
    LibSettings::instance().setValue(QString::fromStdString(key), value);
}

void LibConfig::setValue(const std::string &key, int value)
{
    // Without this step setValue("Media.no_vad", 1) would be refused, since a number is not the
    // same kind as a flag; here it is stored as true.
    const QString k = QString::fromStdString(key);
    // A number may stand for a flag, as "1" or "0" does in a settings file.
    if (LibSettings::lookup(LibSettings::defaults(), k).isBool())
        LibSettings::instance().setValue(k, value != 0);
    else
        LibSettings::instance().setValue(k, value);
}

void LibConfig::setValue(const std::string &key, double value)
{
    LibSettings::instance().setValue(QString::fromStdString(key), value);
}

void LibConfig::setValue(const std::string &key, const std::string &value)
{
    LibSettings::instance().setValue(QString::fromStdString(key), QString::fromStdString(value));
}

std::string LibConfig::generateDefault() const
{
    return QJsonDocument(LibSettings::defaults()).toJson(QJsonDocument::Indented).toStdString();
}

void LibConfig::setConfig(const std::string &json)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    // Text that does not parse leaves a null document and ends here too, as does a top-level
    // array; the settings stay untouched.
    if (!doc.isObject()) {
        qCWarning(lcLibConfig) << "settings document is not a JSON object:" << error.errorString();
        return;
    }
    LibSettings::instance().merge(doc.object());
}

std::string LibConfig::currentConfig() const
{
    return QJsonDocument(LibSettings::instance().current()).toJson(QJsonDocument::Compact).toStdString();
}
