// Stands for a machine library that a test opens on the way and that is closed again as the
// application object goes (a GL driver, a plug-in): it makes one allocation of its own when loaded
// and holds it for as long as it is mapped (see tst_leakselfcheck).
#include <cstdlib>
#include <cstring>

namespace {

void *g_held = nullptr;

__attribute__((constructor)) void allocateOnce()
{
    g_held = std::malloc(1000);
    std::memset(g_held, 2, 1000);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const void *fdHeldBlock()
{
    return g_held;
}
