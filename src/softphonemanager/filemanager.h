#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>

// Where the program keeps its files: the user file, the signed-in user's folders, and a few file
// helpers for QML (image URLs, sizes, icons, saving a picture).
class FileManager : public QObject
{
    Q_OBJECT
public:
    explicit FileManager(QObject *parent = nullptr);
    ~FileManager() override;

    static FileManager *getInstance();

    Q_INVOKABLE QString getAppStandardPath();
    Q_INVOKABLE QString getUserStandardPath();
    Q_INVOKABLE bool getUserPath(QString &file_path, QString file_suffix = QString());
    Q_INVOKABLE bool getUserSharedPath(QString &file_path, QString file_suffix = QString());
    Q_INVOKABLE QString packagePlatformPath(QString file_path);
    Q_INVOKABLE QString removePackagePlatformPath(QString file_path);
    Q_INVOKABLE QString getOwnHeadImagePath(bool package = true, QString sexTxt = QStringLiteral("B"),
                                            bool checkExist = true);
    Q_INVOKABLE QString getOwnTempHeadImagePath();
    Q_INVOKABLE QString getPathByWholePath(QString whole_path);
    Q_INVOKABLE int getImageWidth(QString file_name);
    Q_INVOKABLE int getImageHeight(QString file_name);
    Q_INVOKABLE QString getFileSize(QString file_name);
    Q_INVOKABLE int compFileSize(QString file_name);
    Q_INVOKABLE QPixmap getFileIcon(QString file_name);
    Q_INVOKABLE bool saveImageToLocal(QString file_name);
    Q_INVOKABLE bool openLocalFile(QString file_name);
    Q_INVOKABLE void showWindowByName(QString name);
    Q_INVOKABLE void quitWindowByName(QString name);
    Q_INVOKABLE void logToFile(QString log);

    void operateWindowHandByName(QString name, int op);

    // A name taken from outside that may stand as one folder level: not "." or "..", no separators
    // and no NUL. The empty text is allowed (the level is left out).
    static bool isSafePathComponent(const QString &component);
    // A name from outside (a server's phone number, an address-book name) that may name one file of
    // a folder: 1 to 64 of [0-9A-Za-z+@._-], and not "." or "..".
    static bool isSafeFileBaseName(const QString &name);
    // The stand-in head picture for a sex code: the man's for "B", the woman's for any other.
    static QString defaultHeadImage(const QString &sexTxt);

private:
    // The signed-in user's folder below `root`, from the given levels; empty when a level is unsafe.
    static QString joinUserLevels(const QString &root, const QStringList &levels);
    QString userFolder(bool profileDomainFallback);
    QString sharedFolder();
    static bool ensureFolder(const QString &path);
    // file_path becomes folder (+ "/" + suffix), created when missing; an empty folder was refused.
    static bool ensureSubFolder(const QString &folder, QString &file_path, const QString &file_suffix);

    static FileManager *s_instance;
};
