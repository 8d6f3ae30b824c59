#include "journalmodule.h"

// "echo": answers every command with a copy of it and reports the copy under its own name.
class EchoModule : public JournalModule
{
public:
    EchoModule() : JournalModule("echo", "echo") { }

protected:
    bool answer(const QJsonObject &command, QJsonObject *reply) override
    {
        if (reply)
            *reply = command;
        QJsonObject copy = command;
        report(copy);
        return true;
    }
};

FD_TEST_MODULE(EchoModule)
