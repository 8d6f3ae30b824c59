#include "journalmodule.h"

#include <thread>

// A stand-in for the viewer "RdRender". {"data": {"cmd": "testReport", "report": {...}, "inLen": n}}
// makes it report "report" from a thread of its own (joined before the command returns), as the
// real viewer reports its session state; other commands are taken.
class ViewerModule : public JournalModule
{
public:
    ViewerModule() : JournalModule("RdRender", "RdRender") { }

protected:
    bool answer(const QJsonObject &command, QJsonObject *) override
    {
        const QJsonObject data = command.value(QStringLiteral("data")).toObject();
        if (data.value(QStringLiteral("cmd")).toString() != QLatin1String("testReport"))
            return true;
        QJsonObject message = data.value(QStringLiteral("report")).toObject();
        const auto inLen = static_cast<unsigned long>(data.value(QStringLiteral("inLen")).toInt(sizeof(QJsonObject)));
        std::thread reporter([this, &message, inLen] { report(message, inLen); });
        reporter.join();
        return true;
    }
};

FD_TEST_MODULE(ViewerModule)
