#pragma once

#include <QString>

// The application's default settings store (what a bare QSettings() would open), as a path that is
// safe to open: a damaged file has been moved aside first. Several owners keep keys there side by
// side (the session cookie, the IM session, the application grid), so none may open it bare.
QString defaultSettingsStorePath();

// After a write: the store holds the session cookie, so it stays readable by its owner only.
void keepDefaultSettingsStorePrivate(const QString &path);
