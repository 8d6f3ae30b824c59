#pragma once

#include <QList>
#include <QLocale>
#include <QObject>
#include <QPair>
#include <QString>

class QTranslator;

// Chooses the interface language: the stored choice in "config.ini", or the system language, and
// installs the matching translation from the resources. The interface itself is written in
// simplified Chinese, which therefore has no translation file.
class LanguageManage : public QObject
{
    Q_OBJECT

public:
    explicit LanguageManage(QObject *parent = nullptr);
    ~LanguageManage() override;

    Q_INVOKABLE QString getLanguagesJson();
    Q_INVOKABLE QString getLanguageTypeName(const QString &type);
    Q_INVOKABLE QString languageType();
    Q_INVOKABLE void setLanguageType(const QString &LanguageType);

    void InitLanguage();
    QString getSysLanguage();
    void installLanguage();
    void unInstallLanguage();

    static bool readConfigFile(const QString &file, const QString &key, QString &value, const QString &group);
    static bool writeConfigFile(const QString &file, const QString &key, QString &value, const QString &group);

signals:
    void languageChange();

private:
    QString m_settingsFile;
    QTranslator *m_translator = nullptr;
    // The locale the program started with: what "follow the system" goes back to once a chosen
    // language has become the default locale.
    QLocale m_systemLocale;
    QList<QPair<QString, QString>> m_languages;
};
