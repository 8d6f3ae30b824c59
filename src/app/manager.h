#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// QML helper for pages that keep INI files of their own. File names are taken as given, so a
// relative name is relative to the current working directory.
class Manager : public QObject
{
    Q_OBJECT
public:
    static const char *const kDefaultServerAddress;

    explicit Manager(QObject *parent = nullptr);

    Q_INVOKABLE bool createFile(const QString &filename);
    Q_INVOKABLE bool romoveFile(const QString &filename);
    Q_INVOKABLE void initManageFile(const QString &filename);
    Q_INVOKABLE void setValue(const QString &filename, const QString &key, const QVariant &value);
    Q_INVOKABLE QVariant value(const QString &filename, const QString &key);
};
