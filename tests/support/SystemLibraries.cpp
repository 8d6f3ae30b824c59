#include "SystemLibraries.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace systemlibraries {
namespace {

std::string canonical(const std::string &path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

int collect(dl_phdr_info *info, size_t, void *data)
{
    // The program itself has no name here; the kernel's vDSO has no file.
    if (info->dlpi_name && info->dlpi_name[0] == '/')
        static_cast<std::vector<std::string> *>(data)->push_back(info->dlpi_name);
    return 0;
}

} // namespace

bool isProjectLibrary(const std::string &path, const std::string &buildTree)
{
    const std::string tree = buildTree.empty() || buildTree.back() == '/' ? buildTree : buildTree + '/';
    if (!tree.empty() && path.compare(0, tree.size(), tree) == 0)
        return true;
    const std::string::size_type file = path.rfind('/');
    if (file == std::string::npos || file == 0)
        return false;
    const std::string::size_type folder = path.rfind('/', file - 1);
    return path.compare(folder + 1, file - folder - 1, "mods") == 0;
}

void keepLoadedUntilExit()
{
    // Opened after the walk, not inside it: the walk holds the loader's lock, which another
    // thread's dlopen may hold first while it waits for the walk's.
    std::vector<std::string> loaded;
    dl_iterate_phdr(collect, &loaded);
    const std::string buildTree = canonical(FD_BINARY_DIR);
    // Only a library already loaded is marked; the reference taken is never given back.
    for (const std::string &path : loaded)
        if (!isProjectLibrary(canonical(path), buildTree))
            dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace systemlibraries
