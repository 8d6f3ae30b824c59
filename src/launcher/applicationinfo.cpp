/*
 * Loads the launch statistics from the INI store, counts the current start and writes changes
 * back. Construction reads the stored values first and then goes through the setters, so the new
 * count and a first launch date are saved by the same path as later changes. Each setter ignores
 * an unchanged value; otherwise it updates the field, saves it if it is persistent, and signals.
 */
#include "applicationinfo.h"

#include "common/defaultsettingsstore.h"
#include "common/threadcheck.h"

#include <QSettings>

namespace {
const char kTimesLaunched[] = "timesLaunched";
const char kFirstTimeLaunched[] = "firstTimeLaunched";
const char kHasShownInitialDialog[] = "hasShownInitialDialog";
const char kDateFormat[] = "yyyyMMdd";
const char kNeverLaunched[] = "20000101";
} // namespace

ApplicationInfo::ApplicationInfo(QObject *parent)
    : QObject(parent)
{
    assertMainThread("ApplicationInfo");
    int launched = 0;
    {
        const QSettings settings(defaultSettingsStorePath(), QSettings::IniFormat);
        launched = settings.value(QLatin1String(kTimesLaunched), 0).toInt();
        // Set to the stored count so that the increment at the end is seen as a change and gets
        // saved.
        m_timesLaunched = launched;
        m_hasShownInitialDialog = settings.value(QLatin1String(kHasShownInitialDialog), false).toBool();
        m_firstTimeLaunched = settings
                                  .value(QLatin1String(kFirstTimeLaunched),
                                         QDate::fromString(QLatin1String(kNeverLaunched), QLatin1String(kDateFormat)))
                                  .toDate();
    }
    // The placeholder date stands for no recorded launch, so a first start stores today's date;
    // with an empty store the count then goes from 0 to 1.
    if (m_firstTimeLaunched.toString(QLatin1String(kDateFormat)) == QLatin1String(kNeverLaunched))
        setFirstTimeLaunched(QDate::currentDate());
    setOSVersion(getOSVersion());
    setTimesLaunched(launched + 1);
}

void ApplicationInfo::setTimesLaunched(int timesLaunched)
{
    if (timesLaunched == m_timesLaunched)
        return;
    m_timesLaunched = timesLaunched;
    store(QLatin1String(kTimesLaunched), timesLaunched);
    emit timesLaunchedChanged();
}

void ApplicationInfo::setFirstTimeLaunched(const QDate &firstTimeLaunched)
{
    if (firstTimeLaunched == m_firstTimeLaunched)
        return;
    m_firstTimeLaunched = firstTimeLaunched;
    store(QLatin1String(kFirstTimeLaunched), firstTimeLaunched);
    emit firstTimeLaunchedChanged();
}

void ApplicationInfo::setHasShownInitialDialog(bool hasShownInitialDialog)
{
    if (hasShownInitialDialog == m_hasShownInitialDialog)
        return;
    m_hasShownInitialDialog = hasShownInitialDialog;
    store(QLatin1String(kHasShownInitialDialog), hasShownInitialDialog);
    emit hasShownInitialDialogChanged();
}

void ApplicationInfo::setOSVersion(int OSVersion)
{
    if (OSVersion == m_OSVersion)
        return;
    m_OSVersion = OSVersion;
    emit OSVersionChanged();
}

int ApplicationInfo::getOSVersion() const
{
    return -1;
}

void ApplicationInfo::store(const QString &key, const QVariant &value)
{
    const QString path = defaultSettingsStorePath();
    {
        // The inner scope closes the settings object, after sync() has written the file, before
        // the path is handed on.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
    }
    keepDefaultSettingsStorePrivate(path);
}
