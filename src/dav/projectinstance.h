#pragma once

#include <QMutex>
#include <QString>

class QSettings;

// Which project the export folder belongs to; nothing fills it. The first two strings make up the
// group of the export-folder key ("<second>.<first>/exportDir").
struct ProjectINFO
{
    QString first;
    QString second;
    QString third;
};

// The remote project store's settings.
struct LocalSetting
{
    QString url;
    QString user;
    QString password;
    QString exportDir;
};

// The process-wide settings of a remote project store, in a per-user settings file of their own
// (organisation "Korvane", application "Vostrel Application"). The upload worker reads them when
// it is built; nothing uses the values yet.
//
// The password is kept enciphered with the settings-value cipher; a plain value stored by an
// earlier version still reads. Its default comes from "installConfig.ini"
// ("PROJECT_REMOTE_PASSWORD"), the built-in value when the installation names none.
class ProjectInstance
{
public:
    static ProjectInstance *getInstance();

    ProjectINFO getProjINFO() const;
    // Reloads the local settings too: the export folder's key depends on the project.
    void setProjINFO(const ProjectINFO &info);
    LocalSetting getLocalSetting() const;
    void setLocalSetting(const LocalSetting &setting);

    void loadProjectLocalSettings();
    void saveProjectLocalSettings();

    static const char *const kDefaultUrl;
    static const char *const kBuiltInPassword;
    static const char *const kPasswordSettingKey;
    // The settings file, for the tests.
    static QString settingsPath();

private:
    ProjectInstance();
    QString exportDirKeyLocked() const;

    static ProjectInstance *__projInstance;

    ProjectINFO projInfo;
    LocalSetting localSetting;
    // The worker's thread and the user interface's both read these.
    mutable QMutex mutex;
};
