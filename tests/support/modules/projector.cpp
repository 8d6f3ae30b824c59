#include "journalmodule.h"

// A stand-in for the desktop projector "RemoteDesktop": startPojector is answered with the
// connection information a viewer needs, except for the peer "silent"; other commands are taken.
class ProjectorModule : public JournalModule
{
public:
    ProjectorModule() : JournalModule("RemoteDesktop", "RemoteDesktop") { }

protected:
    bool answer(const QJsonObject &command, QJsonObject *reply) override
    {
        const QJsonObject data = command.value(QStringLiteral("data")).toObject();
        if (data.value(QStringLiteral("cmd")).toString() != QLatin1String("startPojector"))
            return true;
        if (data.value(QStringLiteral("to")).toString() == QLatin1String("silent") || !reply)
            return false;
        reply->insert(QStringLiteral("data"), QJsonObject {{QStringLiteral("username"), QStringLiteral("rd-user")},
                                                           {QStringLiteral("password"), QStringLiteral("rd-pass")},
                                                           {QStringLiteral("to"), data.value(QStringLiteral("to"))}});
        return true;
    }
};

FD_TEST_MODULE(ProjectorModule)
