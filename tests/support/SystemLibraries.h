#pragma once

#include <string>

// The leak check runs at exit, after the application object is gone. By then a library that was
// opened on the way (a GL driver loaded when a window gets its context, a plug-in) may have been
// closed and unmapped: its data no longer holds the one-time allocations it made, which then look
// leaked, and their frames can no longer be named, not even by a suppression. Keeping every library
// that is loaded when the test functions have run in place until the process ends keeps both. The
// project's own libraries and modules are never kept: a leak of theirs at unload is still reported.
namespace systemlibraries {

void keepLoadedUntilExit();

// Whether the library at `path` (made canonical) is the project's own: built in `buildTree`, or a
// module in a module folder ("mods", wherever a test put its copy). Where the machine keeps its
// libraries says nothing: a checkout may sit under /usr/src, a driver under /opt.
bool isProjectLibrary(const std::string &path, const std::string &buildTree);

} // namespace systemlibraries
