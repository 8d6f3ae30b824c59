#pragma once

#include "chatwire_global.h"

#include <QString>
#include <QtGlobal>

#include <array>

namespace chatwire {

// The eleven keys of the IM envelope, chosen by the key letters "A" to "K". Every client and the
// server must hold the same table; an installation can set its own in "installConfig.ini" beside the
// program, key "IM_ENVELOPE_KEYS": eleven numbers separated by ",", decimal or 0x-hexadecimal.
class CHATWIRE_EXPORT EnvelopeKeys
{
public:
    static constexpr int Count = 11;
    using Table = std::array<quint64, Count>;

    // The table in force: the installation's, read once, or the built-in one.
    static const Table &keyList();
    static const Table &builtIn();
    // The table of one settings file; the built-in table when the file sets none or a broken one.
    static Table fromSettingsFile(const QString &path);
};

} // namespace chatwire
