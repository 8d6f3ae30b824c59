#pragma once

#include <QByteArray>
#include <QString>

// A file of a served folder, opened for reading and checked on the descriptor that is then read:
// a regular file whose real path (links and ".." resolved, as the system opened it) lies inside the
// folder's. Only what a lookup learns that cannot change unseen is kept between requests: the
// folder's real path, with the identity of the folder it named (looked up again when the folder's
// name leads elsewhere, or a file seems to lie outside); that a name led to a file inside, with the
// file's identity and status change time, which any write, rename, link or replacement changes
// (the descriptor opened must show the same, else the file is looked up afresh); and the content
// type of a file name. Any thread.
class ContainedFile
{
public:
    // What open found: a descriptor open for reading (the caller closes it; -1 when nothing is
    // served), the size and modification time the descriptor tells, and the file's real path.
    struct Opened
    {
        int fd = -1;
        qint64 size = 0;
        qint64 modifiedSecs = 0;
        QString realPath;
    };

    // The file path names, when it is a regular file inside root; else fd -1 (missing, no regular
    // file, outside root, or a NUL in either name).
    static Opened open(const QString &root, const QString &path);

    // The content type of the file, as the MIME database matches its name's extension.
    static QByteArray contentType(const QString &realPath);
};
