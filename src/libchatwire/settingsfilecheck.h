#pragma once

#include "chatwire_global.h"

#include <QString>

namespace chatwire {

// Every INI file of the program and of this library passes here before QSettings parses it. Qt's INI
// reader trusts what it reads: a typed value ("@Variant(...)") with a huge element count makes it
// allocate without limit and abort the process, so one damaged file would stop every start. The check
// reads the file as QSettings would and refuses what cannot be decoded safely.
class CHATWIRE_EXPORT SettingsFileCheck
{
public:
    // Why the file cannot be read safely; empty when it can, or when there is no file at all.
    static QString problem(const QString &path);

    // For files that belong to the user: a damaged file is moved aside whole (renamed with ".broken-"
    // and a time stamp, never deleted) and the caller starts afresh. Returns the path to open: `path`
    // itself, or, when the damaged file could not be moved, an empty path (QSettings then keeps its
    // values in memory only, so the run goes on with the defaults).
    static QString usablePath(const QString &path);

    // For files that belong to the installation: a damaged file is logged and left as it is; false
    // tells the caller to use its built-in defaults and not to write the file.
    static bool readable(const QString &path);

    // The file behind a default-constructed QSettings (the application's own settings).
    static QString defaultSettingsPath();
};

} // namespace chatwire
