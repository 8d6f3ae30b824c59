#pragma once

// The contract between Fonedesk2 and the module libraries it loads from "mods" beside it. A module
// library includes this header, exports one plain function
//
//     extern "C" TavModInterface *create();
//
// and is built with fd_add_module (cmake/FonedeskTargets.cmake). The bodies below are the
// program's: a module binds to them when it is loaded, so the program and its modules must be
// built against the same standard library (ModConfig crosses the boundary by value).
//
// Commands and reports are JSON objects passed by address (a QJsonObject*), never as text. No
// exception crosses the boundary in either direction; a failure is a false result or an empty reply.

#include <string>

class QApplication;
class QQmlApplicationEngine;

// Modules are built with hidden visibility; these classes stay the program's own.
#define TAVMOD_PROGRAM_API __attribute__((visibility("default")))

// The way back to the program, handed to a module once with setModRequest. PluginManager is its
// one implementation.
class TAVMOD_PROGRAM_API TavModResquest
{
public:
    // Runs every handler the program registered under name, on the calling (module) thread.
    // name: NUL-terminated ASCII. in: a QJsonObject* owned by the caller, with a non-zero inLen;
    // handlers may add members to it while the call lasts. out, outLen reach the handlers as given.
    // False when no handler is registered under name.
    //
    // The handlers run under the program's handler lock: a module must never call request again
    // from inside a reaction that a handler triggers synchronously (it would wait for itself).
    virtual bool request(const char *name, void *in, unsigned long inLen, void *out, unsigned long *outLen);

protected:
    // The program never deletes the object a module holds.
    ~TavModResquest() = default;
};

// One module. The program drives it only through these five operations, in this slot order, and
// never deletes it: the object lives until the process ends and its library is never unloaded.
class TAVMOD_PROGRAM_API TavModInterface
{
public:
    struct ModConfig
    {
        std::string name;        // the registry key; commands address the module by it (ASCII)
        std::string displayName; // UTF-8, shown only in the log
        bool flag = false;       // every module sets false; nothing reads it
    };

    TavModInterface();

    // Once, on the main thread, after "pluginManager" is set and before the main page loads.
    // app may be null where the program runs without a widget application.
    virtual void mainApplicationStart(QApplication *app, QQmlApplicationEngine *engine);
    // On the module job thread: false when the application went to the background.
    virtual void applicationSateChanged(bool foreground);
    // Right after create, and again for each broadcast whose caller collects replies.
    // Default: name "not_set".
    virtual ModConfig getModConfig();
    // in: a QJsonObject* with the command (inLen 16); out: an empty QJsonObject* for the reply, or
    // null; outLen: null. Entered concurrently from several threads (main, web-server workers, the
    // job thread) without a lock: a module that keeps state guards it itself. True when the module
    // handled the command. Default: false, neither buffer touched.
    virtual bool commandMod(void *in, unsigned long inLen, void *out, unsigned long *outLen);
    // Once, right after registration; the module keeps the pointer for the life of the process.
    virtual void setModRequest(TavModResquest *request);

protected:
    ~TavModInterface() = default;
};
