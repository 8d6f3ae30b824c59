#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// A file of a served folder, opened for reading and checked on the descriptor that is then read:
// a regular file whose real path (links and ".." resolved, as the system opened it) lies inside the
// folder's. Only what a lookup learns that cannot change unseen is kept between requests: the
// folder's real path, with the identity of the folder it named (looked up again when the folder's
// name leads elsewhere, or a file seems to lie outside); that a name led to a file inside, with the
// file's descriptor, identity and status change time, which any write, rename, link or replacement
// changes (while the name shows the same, it names that open file, whose inode cannot be reused
// while it is held; else the file is opened and looked up afresh), and for a small file that had
// stood unchanged for over a second, its bytes; and the content type of a file name. Any thread.
class ContainedFile
{
public:
    // A descriptor open for reading, closed once nobody holds it: replies of the same file share it.
    using Descriptor = std::shared_ptr<const int>;

    // What open found: the file's descriptor (null when nothing is served), its size and
    // modification time, and its real path; for a small file that has not changed for a while, its
    // bytes as well (kept with the descriptor, so a reply needs no read), else a null content.
    struct Opened
    {
        Descriptor fd;
        qint64 size = 0;
        qint64 modifiedSecs = 0;
        QString realPath;
        QByteArray content;
    };
    // Files up to this size have their bytes kept.
    static constexpr qint64 kKeptContentBytes = 64 * 1024;

    // The file path names, when it is a regular file inside root; else a null fd (missing, no
    // regular file, outside root, or a NUL in either name). Pread and sendfile with offsets only:
    // the descriptor's own position is shared.
    static Opened open(const QString &root, const QString &path);

    // The content type of the file, as the MIME database matches its name's extension.
    static QByteArray contentType(const QString &realPath);
};
