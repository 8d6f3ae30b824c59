/*
 * Writes a page's messages to Qt's debug output, unquoted, so that quotes and line breaks in them
 * are not escaped.
 */
#include "console.h"

#include <QDebug>

namespace {
[[maybe_unused]] Console *const s_console = Console::instance();
} // namespace

Console *Console::instance()
{
    static Console *plugin = new Console;
    return plugin;
}

Console::Console()
    : CPlugin(QStringLiteral("com.cordova.Console"))
{
}

void Console::log(int, int, QString p_message)
{
    qDebug().noquote() << "[console.log]" << p_message;
}
