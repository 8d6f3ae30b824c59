#pragma once

#include "pluginmanager/tavmodinterface.h"

// The module object of webmod, registered as "webserver". Its start-up makes the command object,
// which starts the local web server; it handles no commands.
class WebServerMod final : public TavModInterface
{
public:
    void mainApplicationStart(QApplication *app, QQmlApplicationEngine *engine) override;
    // The server stops in the background and listens anew in the foreground.
    void applicationSateChanged(bool foreground) override;
    ModConfig getModConfig() override;
};

// The library's only exports.
extern "C" {
__attribute__((visibility("default"))) TavModInterface *create();
// The same under a second name; nothing calls it.
__attribute__((visibility("default"))) TavModInterface *mod_webserver_create();
// Frees a module object made by create; nothing calls it (the program keeps its modules).
__attribute__((visibility("default"))) void destroy(TavModInterface *module);
}
