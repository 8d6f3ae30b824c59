/*
 * Journals the calls a test module receives and leaves the reply to a command to answer(), which a
 * module overrides. A call is noted before it is acted on, so a report made inside answer() is
 * logged after the commandMod that caused it. Reports go the other way, to the program, through
 * the object that setModRequest() stored.
 */
#pragma once

// Header only, for the test modules (fd_add_test_modules). Each module writes one log line per
// call it receives, "testmod <tag>|<call>|<thread>|<detail>", which tests read back through
// TestModules.h, in the order made across all modules.

#include "pluginmanager/tavmodinterface.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QString>
#include <QThread>

class JournalModule : public TavModInterface
{
public:
    // The name is what the program sees, the tag what the log shows, so two modules named "echo"
    // stay apart as "echo" and "echo_twin". Both pointers are kept, not copied: pass string
    // literals.
    JournalModule(const char *name, const char *tag)
        : m_name(name)
        , m_tag(tag)
    {
        note("create");
    }

    // Tells whether QML already sees the module host, as it must by then.
    void mainApplicationStart(QApplication *, QQmlApplicationEngine *engine) override
    {
        if (!engine)
            note("mainApplicationStart", QStringLiteral("no engine"));
        else if (engine->rootContext()->contextProperty(QStringLiteral("pluginManager")).isValid())
            note("mainApplicationStart", QStringLiteral("pluginManager set"));
        else
            note("mainApplicationStart", QStringLiteral("pluginManager unset"));
    }
    void applicationSateChanged(bool foreground) override
    {
        note("applicationSateChanged", foreground ? "true" : "false");
    }
    ModConfig getModConfig() override
    {
        note("getModConfig");
        return {m_name, std::string("test module ") + m_tag, false};
    }
    bool commandMod(void *in, unsigned long inLen, void *out, unsigned long *outLen) override
    {
        // The caller must pass a QJsonObject; inLen is only logged, not checked against it.
        QJsonObject &command = *static_cast<QJsonObject *>(in);
        // The last three values go in through one arg() call, so a "%1" inside the command's JSON
        // is not taken for a placeholder. The JSON comes last because it may hold spaces.
        note("commandMod", QStringLiteral("%1 %2 %3 %4")
                               .arg(inLen)
                               .arg(out ? "reply" : "noreply", outLen ? "outLen" : "nolen",
                                    QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact))));
        // A null out means no reply is wanted, so answer() must test its pointer before writing.
        return answer(command, static_cast<QJsonObject *>(out));
    }
    void setModRequest(TavModResquest *request) override
    {
        note("setModRequest");
        m_request = request;
    }

protected:
    virtual bool answer(const QJsonObject &, QJsonObject *) { return false; }

    // Reports under the module's own name and notes the program's answer.
    bool report(QJsonObject &message, unsigned long inLen = sizeof(QJsonObject))
    {
        // Before setModRequest() nothing is sent and "false" is noted. inLen can differ from the
        // real size, as a test may choose.
        const bool handled = m_request && m_request->request(m_name, &message, inLen, nullptr, nullptr);
        note("request", handled ? "true" : "false");
        return handled;
    }

    void note(const char *call, const QString &detail = QString()) const
    {
        const QThread *thread = QThread::currentThread();
        const QCoreApplication *app = QCoreApplication::instance();
        // A plain std::thread has no object name and shows as "other".
        const QString where = app && app->thread() == thread ? QStringLiteral("main")
            : thread->objectName().isEmpty()                 ? QStringLiteral("other")
                                                             : thread->objectName();
        // The detail is the last field, so it may contain "|"; the earlier fields must not.
        qInfo().noquote() << QStringLiteral("testmod %1|%2|%3|%4").arg(QLatin1String(m_tag), QLatin1String(call), where, detail);
    }

    const char *const m_name;
    const char *const m_tag;
    TavModResquest *m_request = nullptr;
};

// extern "C" keeps the symbol's name as plain "create" for lookup, and the visibility attribute
// exports it even from a library built with hidden symbols. Use it once per library.
#define FD_TEST_MODULE(Class)                                                                                          \
    extern "C" __attribute__((visibility("default"))) TavModInterface *create() { return new Class; }
