#include "SystemLibraries.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <initializer_list>

namespace systemlibraries {
namespace {

bool isSystemLibrary(const char *path)
{
    for (const char *folder : {"/usr/", "/lib/", "/lib64/"})
        if (std::strncmp(path, folder, std::strlen(folder)) == 0)
            return true;
    return false;
}

int keep(dl_phdr_info *info, size_t, void *)
{
    // Only a library already loaded is marked; the reference taken is never given back.
    if (info->dlpi_name && isSystemLibrary(info->dlpi_name))
        dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

} // namespace

void keepLoadedUntilExit()
{
    dl_iterate_phdr(keep, nullptr);
}

} // namespace systemlibraries
