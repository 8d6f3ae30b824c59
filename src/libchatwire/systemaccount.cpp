#include "systemaccount.h"
#include "settingsfilecheck.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace chatwire {

namespace {
const char *const SettingName = "IM_SYSTEM_ACCOUNT";

std::string installationAccount()
{
    if (!QCoreApplication::instance())
        return SystemAccount::BuiltIn;
    return SystemAccount::fromSettingsFile(QCoreApplication::applicationDirPath()
                                           + QStringLiteral("/installConfig.ini"));
}
} // namespace

const std::string &SystemAccount::jid()
{
    static const std::string account = installationAccount();
    return account;
}

std::string SystemAccount::fromSettingsFile(const QString &path)
{
    if (!QFileInfo::exists(path) || !SettingsFileCheck::readable(path))
        return BuiltIn;
    QSettings settings(path, QSettings::IniFormat);
    const QVariant value = settings.value(QLatin1String(SettingName));
    if (!value.isValid())
        return BuiltIn;
    const QString account = value.toString().trimmed();
    // The account is a topic segment: it must be a JID and must not open further topic levels.
    // Control characters (NUL above all) would make the topic and the sender check disagree on the account.
    const bool control
        = std::any_of(account.cbegin(), account.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
    const int at = account.indexOf(QLatin1Char('@'));
    if (control || at <= 0 || at == account.size() - 1 || account.contains(QLatin1Char('/'))
        || account.contains(QLatin1Char('#')) || account.contains(QLatin1Char('+'))) {
        qWarning("%s in %s is not a JID; the built-in system account applies", SettingName, qPrintable(path));
        return BuiltIn;
    }
    return account.toUtf8().toStdString();
}

} // namespace chatwire
