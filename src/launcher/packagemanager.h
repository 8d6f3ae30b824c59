/*
 * Presents the grid's applications to Qt views as a one-column list model and publishes the
 * section letters beside it as a property. QML can call the invokable methods and the public slots
 * directly, while views go through the overridden model functions. Changes to the sections travel
 * through their own signal, apart from the row signals the model base class provides.
 */
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

class Application;

// The application grid's list: four placeholder applications (this desktop has no package source),
// grouped under section letters in order of first appearance.
class PackageManager : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QStringList sections READ sections NOTIFY sectionsChanged)

public:
    // Numbering starts just past Qt::UserRole (256), so the roles are 257, 258 and 259 and cannot
    // collide with Qt's built-in ones such as Qt::DisplayRole.
    enum Roles { NameRole = Qt::UserRole + 1, PackageNameRole, CategoryRole };

    explicit PackageManager(QObject *parent = nullptr);
    ~PackageManager() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QStringList sections() const;

    Q_INVOKABLE void launchApplication(const QString &application);
    Q_INVOKABLE void registerBroadcast();
    Q_INVOKABLE int indexOfSection(const QString &section) const;
    Q_INVOKABLE void openApplicationInfo(const QString &packageName);
    Q_INVOKABLE void addApplicationToGrid(const QString &name, const QString &packageName);
    Q_INVOKABLE QString returnAppname(int index) const;
    Q_INVOKABLE QString returnApppackageName(int index) const;
    Q_INVOKABLE void testJNICall();
    Q_INVOKABLE void emitAddApplication(const QString &name, const QString &packageName);
    Q_INVOKABLE void emitRemoveApplication(const QString &packageName);

public slots:
    void retrievePackages();
    void addApplication(const QString &name, const QString &packageName);
    void removeApplication(const QString &packageName);

signals:
    void newApplicationDetected(const QString &name, const QString &packageName);
    void addedApplicationToGrid(const QString &name, const QString &packageName);
    void removedApplication(const QString &packageName);
    // A QML binding on sections is evaluated again when this is emitted; row changes alone do not
    // refresh it.
    void sectionsChanged();

private:
    void appendNewSections();

    // Holds pointers to a type that is only forward declared here, so code that dereferences or
    // deletes an entry needs the full definition of Application.
    QList<Application *> m_applications;
    QStringList m_sections;
    QList<int> m_sectionIndexes;
    bool m_filled = false;
};
