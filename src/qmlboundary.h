#pragma once

#include <QVector>

#include <functional>

class ConfigSettings;
class LanguageManage;
class QCoreApplication;
class QQmlApplicationEngine;

// Everything QML sees of the program: the types registered before any context property, then the
// context properties, types, meta-types and image providers that start-up sets on the engine, in
// one fixed order. Each subsystem adds its rows at their place in these two tables.
class QmlBoundary
{
public:
    // ModuleProperty: a context property that a loaded module sets from its start-up (the row
    // before it); the row only reports when it is missing.
    enum class Kind { Type, MetaType, ContextProperty, ImageProvider, Launcher, ModuleProperty };
    enum class Condition { Always, Meetings, MeetingsAndPtt };
    enum class Phase { BeforeLoad, AfterLoad };

    // What start-up owns and hands to the rows.
    struct Objects
    {
        QQmlApplicationEngine *engine = nullptr;
        QCoreApplication *application = nullptr;
        LanguageManage *languageManage = nullptr;
        ConfigSettings *configSettings = nullptr; // exists once the main page was loaded
    };

    struct Switches
    {
        bool withMeeting = false;
        bool withPtt = false;
    };

    struct Row
    {
        Kind kind;
        const char *module; // types only
        const char *name;
        Condition condition;
        Phase phase;
        std::function<void(const Objects &)> apply;
    };

    // The registrations made once, before any context property exists.
    static const QVector<Row> &typeRows();
    // What start-up sets up on the engine afterwards.
    static const QVector<Row> &engineRows();

    static void registerTypes();
    static void setUpBeforeLoad(const Objects &objects, const Switches &switches);
    static void setUpAfterLoad(const Objects &objects, const Switches &switches);

    static bool applies(Condition condition, const Switches &switches);
};
