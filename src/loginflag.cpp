/*
 * Keeps a rotating log number and two text flags in an ini file that outlives the run. The first
 * LoginFlag constructed fixes the path and picks the number, so it has to exist before the other
 * methods are used. setAppOn(true) then judges the previous run and marks this one as running, and
 * setAppOff() records an orderly end. Path and numbers are shared by all instances.
 */
#include "loginflag.h"

#include "common/logclass.h"
#include "libchatwire/settingsfilecheck.h"

#include <QDebug>
#include <QFile>
#include <QSettings>

namespace {
const QString kPathNotSet = QStringLiteral("default");
QString s_statusFile = kPathNotSet;
int s_logNumber = 0;
int s_lastLogNumber = 0;

const QString kEndProperly = QStringLiteral("Status/endProperly");
const QString kAppIsEnd = QStringLiteral("Status/appIsEnd");
const QString kLogId = QStringLiteral("LogProperty/logID");
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

// The run-state file as it may be opened; checked at every use, since other runs write it too.
QString statusFile()
{
    return chatwire::SettingsFileCheck::usablePath(s_statusFile);
}

QString storedValue(const QString &key)
{
    return QSettings(statusFile(), QSettings::IniFormat).value(key).toString();
}
} // namespace

LoginFlag::LoginFlag()
{
    // A further object, such as the one instance() makes, must not advance the number again.
    if (s_statusFile != kPathNotSet)
        return;
    s_statusFile = LogClass::getLogPath() + QStringLiteral("/Fonedesk2/appEndStatus.ini");
    QSettings settings(statusFile(), QSettings::IniFormat);
    if (settings.contains(kLogId)) {
        s_lastLogNumber = settings.value(kLogId).toInt();
        // The numbers go round from 1 to 5: a stored 2 gives 3, a stored 5 gives 1. Without a
        // stored number the run takes 1 and the last number stays 0.
        s_logNumber = s_lastLogNumber > 4 ? 1 : s_lastLogNumber + 1;
    } else {
        s_logNumber = 1;
    }
    settings.setValue(kLogId, s_logNumber);
}

LoginFlag *LoginFlag::instance()
{
    static LoginFlag *const shared = new LoginFlag();
    return shared;
}

void LoginFlag::reinstantiate()
{
    qDebug() << "LoginFlag::reinstantiate";
    instance()->roomRefreshPending = true;
}

int LoginFlag::getLogNumber()
{
    return s_logNumber;
}

int LoginFlag::getLastLogNumber()
{
    return s_lastLogNumber;
}

void LoginFlag::logStatus(const char *prefix)
{
    qDebug() << QStringLiteral("[%1]Status/endProperly:").arg(QLatin1String(prefix)).toUtf8().constData()
             << storedValue(kEndProperly);
    qDebug() << QStringLiteral("[%1]Status/appIsEnd:").arg(QLatin1String(prefix)).toUtf8().constData()
             << storedValue(kAppIsEnd);
}

void LoginFlag::setAppOn(bool checkLast)
{
    logStatus("LoginFlag::setAppOn");
    {
        QSettings settings(statusFile(), QSettings::IniFormat);
        if (!checkLast) {
            settings.setValue(kAppIsEnd, kFalse);
            qDebug() << "setAppOn";
        } else if (!settings.value(kEndProperly).toString().isEmpty()) {
            // Still "false" means the previous run never reached setAppOff(), so its end is
            // recorded as not proper for isLastEndProperly() to find.
            if (settings.value(kAppIsEnd).toString() == kFalse) {
                settings.setValue(kEndProperly, kFalse);
                settings.setValue(kAppIsEnd, kFalse);
                qDebug() << "an exception occur during last end of procedure:";
            } else {
                settings.setValue(kAppIsEnd, kFalse);
                qDebug() << "setAppOn";
            }
        } else {
            // With no verdict stored yet, the previous end is taken as proper.
            settings.setValue(kEndProperly, kTrue);
            if (!settings.contains(kAppIsEnd)) {
                settings.setValue(kAppIsEnd, kFalse);
                qDebug() << "setAppOn";
            }
        }
    }
    logStatus("LoginFlag::setAppOn");
}

void LoginFlag::setAppOff()
{
    // Setting a value through QSettings would create a missing file, so this is tested first.
    if (!QFile::exists(s_statusFile)) {
        qDebug() << "[LoginFlag::setAppOff]:error,appEndStatus.ini does not exist";
        return;
    }
    {
        QSettings settings(statusFile(), QSettings::IniFormat);
        settings.setValue(kAppIsEnd, kTrue);
        settings.setValue(kEndProperly, kTrue);
    }
    qDebug() << "setAppOff";
    logStatus("LoginFlag::setAppOff");
}

bool LoginFlag::isLastEndProperly()
{
    // Only the exact text "false" counts as a bad end; a missing key reads as empty and passes.
    const bool properly = storedValue(kEndProperly) != kFalse;
    logStatus("LoginFlag::isLastEndProperly");
    if (!properly)
        qDebug() << "[LoginFlag::isLastEndProperly]:an exception occur";
    return properly;
}
