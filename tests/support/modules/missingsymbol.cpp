#include "pluginmanager/tavmodinterface.h"

// Needs a function that no program defines: loading it must fail, not its first call.
extern "C" int fd_symbol_the_program_lacks();

class NeedsMore : public TavModInterface
{
};

extern "C" __attribute__((visibility("default"))) TavModInterface *create()
{
    return fd_symbol_the_program_lacks() ? new NeedsMore : nullptr;
}
