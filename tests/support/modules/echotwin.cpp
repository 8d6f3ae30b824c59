#include "journalmodule.h"

// A second module named "echo": the first one loaded keeps the name.
class EchoTwinModule : public JournalModule
{
public:
    EchoTwinModule() : JournalModule("echo", "echo_twin") { }
};

FD_TEST_MODULE(EchoTwinModule)
