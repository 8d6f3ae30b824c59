#pragma once

#include "ConfigModelList.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

// The SIP library's settings file "configs.json" in the data location, shown to QML as a sorted
// list of dotted keys with their values as text.
class ConfigSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ConfigModelList *model READ getModel NOTIFY modelChanged)
public:
    explicit ConfigSettings(QObject *parent = nullptr);
    ~ConfigSettings() override;

    static QString getFilePath();
    ConfigModelList *getModel() const { return m_model; }

    Q_INVOKABLE bool deletdir();
    // Writes one leaf, keeping the type it already has, then hands the document to the library
    // and rewrites the file. A key that names no leaf changes nothing in the document.
    Q_INVOKABLE void setValue(const QString &key, const QString &value);
    // Resets the file and the list to the library's defaults.
    Q_INVOKABLE void reInit();
    Q_INVOKABLE QString getValue(const QString &key) const;

    QJsonObject setValue(const QString &key, const QString &value, QJsonObject obj);
    QMap<QString, QString> fromJson(const QString &prefix, const QJsonObject &obj) const;
    void reloadModel();
    // Removes the folder with everything in it; symbolic links are removed, never followed. Refuses
    // (false, nothing removed) a path that does not lie in the data folder.
    bool cleardata(const QString &path);

signals:
    void modelChanged();

private:
    QMap<QString, QString> m_settings;
    QJsonObject m_document;
    ConfigModelList *m_model;
};
