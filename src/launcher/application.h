#pragma once

#include <QObject>
#include <QString>

// One entry of the application grid: its name, package name and the section letter the grid files
// it under.
class Application : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QString packageName READ packageName NOTIFY packageNameChanged)
    Q_PROPERTY(QString category READ category NOTIFY categoryChanged)

public:
    explicit Application(QObject *parent = nullptr);
    Application(const QString &name, const QString &packageName, QObject *parent = nullptr);

    QString name() const { return m_name; }
    QString packageName() const { return m_packageName; }
    QString category() const { return m_category; }

    void setName(const QString &name);
    void setPackageName(const QString &packageName);
    // Recomputes the section letter from the name; always signals.
    void setCategory();

    // The section letter of a name: an ASCII letter in upper case, "#" for digits, the pinyin
    // initial of a leading ideograph, the first character itself otherwise, a blank for no name.
    static QString sectionLetter(const QString &name);

signals:
    void nameChanged();
    void packageNameChanged();
    void categoryChanged();

private:
    QString m_name;
    QString m_packageName;
    QString m_category;
};
