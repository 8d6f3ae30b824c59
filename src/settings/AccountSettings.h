#pragma once

#include "database/ConfigDatabase.h"
#include "database/ProfileConfig.h"
#include "database/SqlQueryModel.h"
#include <voicewire/AcccConfig.h>

#include <QObject>
#include <QString>

class QMutex;

// The older settings object, for the server-profile list and the account record only. Kept for
// pages of earlier releases; the program itself uses PhoneSettings, and nothing creates this one
// (its profile database connection would replace PhoneSettings' own).
class AccountSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SqlQueryModel *profileModel READ getProfileModel WRITE setProfileModel NOTIFY profileModelChanged)
    Q_PROPERTY(SqlQueryModel *currentEditingModel READ getCurrentEditingModel WRITE setCurrentEditingModel NOTIFY
                   currentEditingModelChanged)

public:
    static AccountSettings *instance();

    explicit AccountSettings(QObject *parent = nullptr);

    AcccConfig getCachedAccConfig() const;
    void setCachedAccConfig(const AcccConfig &config);
    ProfileConfig getDefaultProfileConfig() const;
    void setDefaultProfileConfig(const ProfileConfig &profile);
    // As PhoneSettings does, without touching the SIP transport.
    void getDefaultServerSettings(AcccConfig &account);

    // Both open the account file without reading or writing a record.
    void saveAccConfileToFile(AcccConfig &account);
    bool loadAccConfileFromFile(AcccConfig &account);

    SqlQueryModel *getProfileModel() const { return profileModel; }
    void setProfileModel(SqlQueryModel *model) { profileModel = model; }
    SqlQueryModel *getCurrentEditingModel() const { return currentEditingModel; }
    void setCurrentEditingModel(SqlQueryModel *model) { currentEditingModel = model; }

    Q_INVOKABLE void reloadProfileList();
    Q_INVOKABLE void addNewProfile(const QString &profileName = QString());
    Q_INVOKABLE void deleteProfile(int id);
    Q_INVOKABLE void setProfileDefault(int id);
    Q_INVOKABLE void changeCurrentEditingModel(int id);
    Q_INVOKABLE void saveCurrentEditingData(int id, const QString &field_name, const QString &field_value,
                                            bool isString);

signals:
    void profileModelChanged();
    void currentEditingModelChanged();

private:
    static QString configDataPath();

    AcccConfig m_cachedAccConfig;
    QMutex *m_settingsMutex;
    ProfileConfig defaultProfileConfig;
    SqlQueryModel *profileModel;
    SqlQueryModel *currentEditingModel;
    ConfigDatabase configDb;
};
