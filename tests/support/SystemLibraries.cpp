#include "SystemLibraries.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace systemlibraries {
namespace {

bool isSystemLibrary(const char *path)
{
    for (const char *folder : {"/usr/", "/lib/", "/lib64/"})
        if (std::strncmp(path, folder, std::strlen(folder)) == 0)
            return true;
    return false;
}

int collect(dl_phdr_info *info, size_t, void *data)
{
    if (info->dlpi_name && isSystemLibrary(info->dlpi_name))
        static_cast<std::vector<std::string> *>(data)->push_back(info->dlpi_name);
    return 0;
}

} // namespace

void keepLoadedUntilExit()
{
    // Opened after the walk, not inside it: the walk holds the loader's lock, which another
    // thread's dlopen may hold first while it waits for the walk's.
    std::vector<std::string> loaded;
    dl_iterate_phdr(collect, &loaded);
    // Only a library already loaded is marked; the reference taken is never given back.
    for (const std::string &path : loaded)
        dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace systemlibraries
