#pragma once

#include "cplugin.h"

#include <QDir>
#include <QMap>
#include <QString>
#include <QVariantMap>

// "com.cordova.File": a page's file system over local files, answered as short script
// expressions ("FileEntry.cast( '…', '…' )", "FileException.cast( … )") that the page's file
// library ("file.js") turns into its objects. Results go to the success id, errors to the error id;
// every request gets one answer.
//
// Pages reach only the two roots: the temporary folder (the user's own, below the cache folder) and,
// once a page asked for it, the
// persistent one. Every path is resolved through the file system (links followed, "..") before
// anything is touched; outside the roots a path counts as absent. Names and paths travel in the
// answers as escaped literals, so no file name can become script.
//
// Made during static initialisation; never deleted. Main thread only: whole files are read and
// written synchronously.
class FileAPI : public CPlugin
{
    Q_OBJECT
public:
    // The largest file a page may read (64 MiB); larger ones are not readable.
    static constexpr qint64 kReadLimit = qint64(64) << 20;

    static FileAPI *instance();

    // home + "/MyDocs/persistent".
    static QString persistentRootPath();
    // The cache folder + "/temporary", mode 0700.
    static QString temporaryRootPath();
    static const QMap<QString, QString> &mimeTypes();

public slots:
    void requestFileSystem(int scId, int ecId, unsigned short p_type, qulonglong p_size);
    void resolveLocalFileSystemURL(int scId, int ecId, QString p_url);
    void getDirectory(int scId, int ecId, QString p_path, QVariantMap p_options);
    void getFile(int scId, int ecId, QString p_path, QVariantMap p_options);
    void getParent(int scId, int ecId, QString p_path);
    void getMetadata(int scId, int ecId, QString p_path);
    void file(int scId, int ecId, QString p_path);
    void readEntries(int scId, int ecId, QString p_path);
    void readAsText(int scId, int ecId, QString p_path);
    void readAsDataURL(int scId, int ecId, QString p_path);
    void write(int scId, int ecId, QString p_path, qulonglong p_position, QString p_data);
    void truncate(int scId, int ecId, QString p_path, qulonglong p_size);
    void remove(int scId, int ecId, QString p_path);
    void removeRecursively(int scId, int ecId, QString p_path);
    bool copyFile(int scId, int ecId, QString sourceFile, QString destinationParentDir, QString newName);
    void moveFile(int scId, int ecId, QString sourceFile, QString destinationParentDir, QString newName);
    void copyDir(int scId, int ecId, QString sourceFolder, QString destFolder, QString newName);
    void moveDir(int scId, int ecId, QString sourceFolder, QString destFolder, QString newName);

private:
    FileAPI();

    // The real path of path (links and ".." resolved through the file system, missing tail kept)
    // when it lies inside a root; empty otherwise, and for a link whose target does not exist.
    QString confined(const QString &path) const;
    QStringList roots() const;
    static bool makeTemporaryRoot();
    bool isRoot(const QString &realPath) const;
    bool isPersistentRoot(const QString &realPath) const;

    // The shared steps of getDirectory and getFile.
    void getEntry(int scId, int ecId, const QString &path, const QVariantMap &options, bool folder);
    void read(int scId, int ecId, const QString &path, bool dataUrl);

    // Where copyFile and moveFile put the file; error holds the answer when there is none.
    struct FileTarget
    {
        QString error;
        QString source;
        QString name;
        QString path;
    };
    FileTarget fileTarget(const QString &sourceFile, const QString &destinationParentDir, const QString &newName) const;
    // Where copyDir and moveDir put the folder, with the steps they share.
    FileTarget folderTarget(const QString &sourceFolder, const QString &destFolder, const QString &newName) const;

    bool rmDir(const QDir &dir) const;
    bool copyFolder(const QString &src, const QString &dest) const;
    static QMap<QString, QString> createMimeTypeMap();

    QString m_persistentRoot;
};
