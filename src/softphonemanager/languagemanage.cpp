/*
 * Keeps the user's language choice in an INI file and turns it into an installed translator and a
 * default locale. The constructor fills the language table, sets the file path and installs the
 * stored choice. A later choice is written to the file first and then installed by the same route,
 * which reads it back from there. languageChange goes out last, when texts and number formats have
 * already switched.
 */
#include "languagemanage.h"

#include "libchatwire/settingsfilecheck.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

namespace {
const char kGroup[] = "LanguageManage";
const char kKey[] = "Language";
const QString kFollowSystem = QStringLiteral("跟随系统");
const QString kSimplifiedChinese = QStringLiteral("简体中文");
} // namespace

LanguageManage::LanguageManage(QObject *parent)
    : QObject(parent)
{
    InitLanguage();
    getSysLanguage(); // only for its log lines: the system locale belongs in every log
    m_settingsFile
        = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/config.ini");
    installLanguage();
}

LanguageManage::~LanguageManage()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator);
}

void LanguageManage::InitLanguage()
{
    m_languages.clear();
    // Only this row's name goes through tr(), so it depends on the translator installed at the
    // moment; getLanguagesJson therefore rebuilds the table on each call. The other languages are
    // shown under their own names.
    m_languages.append({kFollowSystem, tr("跟随系统")});
    m_languages.append({kSimplifiedChinese, kSimplifiedChinese});
    m_languages.append({QStringLiteral("zh_TW"), QStringLiteral("繁体中文")});
    m_languages.append({QStringLiteral("en_US"), QStringLiteral("English")});
}

QString LanguageManage::getLanguagesJson()
{
    InitLanguage();
    QJsonArray languages;
    for (const auto &row : qAsConst(m_languages))
        languages.append(QJsonObject {{QStringLiteral("language"), row.first}, {QStringLiteral("name"), row.second}});
    return QString::fromUtf8(
        QJsonDocument(QJsonObject {{QStringLiteral("languages"), languages}}).toJson(QJsonDocument::Indented));
}

QString LanguageManage::getLanguageTypeName(const QString &type)
{
    for (const auto &row : qAsConst(m_languages)) {
        if (row.first == type && !row.second.isEmpty())
            return row.second;
    }
    qDebug() << "getLanguageTypeName:" << type;
    // Codes outside the table end here: "en_US" gives "English", but "zh_CN", which getSysLanguage
    // can return, gives "unknown".
    return QStringLiteral("unknown");
}

QString LanguageManage::languageType()
{
    QString value;
    readConfigFile(m_settingsFile, QString::fromLatin1(kKey), value, QString::fromLatin1(kGroup));
    return value.isEmpty() ? kFollowSystem : value;
}

void LanguageManage::setLanguageType(const QString &LanguageType)
{
    QString value = LanguageType;
    writeConfigFile(m_settingsFile, QString::fromLatin1(kKey), value, QString::fromLatin1(kGroup));
    installLanguage();
}

QString LanguageManage::getSysLanguage()
{
    const QLocale locale = m_systemLocale;
    qDebug() << "获取语言环境locale.language:" << locale.language();
    qDebug() << "获取语言环境locale.script" << locale.script();
    switch (locale.language()) {
    case QLocale::English:
        return QStringLiteral("en_US");
    case QLocale::Chinese:
        return locale.script() == QLocale::TraditionalHanScript ? QStringLiteral("zh_TW") : QStringLiteral("zh_CN");
    default:
        // Other languages give their English name, such as "French". It serves only to look for a
        // translation file, since the default locale is then taken from m_systemLocale.
        return QLocale::languageToString(locale.language());
    }
}

void LanguageManage::installLanguage()
{
    QString code = languageType();
    if (code.isEmpty())
        return;
    // The old translator must go even when no new one loads: after a change from English to
    // simplified Chinese, which has no file, the English texts would otherwise stay.
    unInstallLanguage();
    if (code == kFollowSystem)
        code = getSysLanguage();
    m_translator = new QTranslator(this);
    if (m_translator->load(QStringLiteral(":/translate/%1.qm").arg(code)))
        QCoreApplication::installTranslator(m_translator);
    // Dates and numbers the pages write follow the chosen language too.
    // The interface's own language is stored by its name, not a locale's.
    if (languageType() == kFollowSystem)
        QLocale::setDefault(m_systemLocale);
    else
        QLocale::setDefault(QLocale(code == kSimplifiedChinese ? QStringLiteral("zh_CN") : code));
    emit languageChange();
}

void LanguageManage::unInstallLanguage()
{
    if (!m_translator)
        return;
    QCoreApplication::removeTranslator(m_translator);
    m_translator->deleteLater();
    m_translator = nullptr;
}

// False means only that the file or key name was empty. A missing or empty entry still returns
// true and leaves value as it was, so callers can preset a default.
bool LanguageManage::readConfigFile(const QString &file, const QString &key, QString &value, const QString &group)
{
    if (file.isEmpty() || key.isEmpty())
        return false;
    QSettings settings(chatwire::SettingsFileCheck::usablePath(file), QSettings::IniFormat);
    const QString path = group.isEmpty() ? key : group + QLatin1Char('/') + key;
    const QString stored = settings.value(path).toString();
    if (!stored.isEmpty())
        value = stored;
    return true;
}

bool LanguageManage::writeConfigFile(const QString &file, const QString &key, QString &value, const QString &group)
{
    if (file.isEmpty() || key.isEmpty())
        return false;
    // The settings object lives only for this call, and its destructor writes the change out
    // before installLanguage reads the choice again.
    QSettings settings(chatwire::SettingsFileCheck::usablePath(file), QSettings::IniFormat);
    settings.setValue(group.isEmpty() ? key : group + QLatin1Char('/') + key, value);
    return true;
}
