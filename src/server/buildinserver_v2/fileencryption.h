#pragma once

#include "enfilehead.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QFileDevice;
class QSaveFile;

// Labels files on the local disk and enciphers them in place: a labelled file is the 83-byte
// EnFileHead followed by the former content, enciphered with AES-256-CBC in chunks of 4096 plain
// bytes, each chunk's cipher text written as Base64 and the chunks concatenated.
//
// Results: 1 done, 0 not applicable, -1 error (each operation says more). A path is resolved
// through symbolic links first, so a link stays a link to its now labelled target; anything but a
// regular file gives -1. A file is replaced only once its new content is complete on disk, so a
// failure leaves it as it was.
//
// The key comes from the installation setting "ENFILE_KEY" (16 characters; a built-in key
// otherwise): the AES key and IV are derived from it with HKDF-SHA256.
//
// Keeps no state between calls; any thread.
class FileEncryption : public QObject
{
    Q_OBJECT

public:
    explicit FileEncryption(QObject *parent = nullptr);

    // -1 unreadable or no regular file, 0 shorter than a header or no markers, otherwise the
    // label byte. out, when given, gets the first 83 bytes in host order as soon as there are
    // that many, markers or not.
    int isEnLable(QString path, EnFileHead *out);
    // 0 unlabelled, the level when labelled, -1 otherwise.
    int getLevel(QString path);
    // The state when labelled, -1 otherwise (an unlabelled file too).
    int getFileState(QString path);
    // 1 with json the header as an indented object, 0 unlabelled, -1 otherwise.
    int getEnFileInfo(QString path, QString &json);
    // 1 labelled; 0 when the file cannot be opened or its replacement cannot be made; for a file
    // already labelled its level (enciphered) or 0, unchanged; -1 on any other failure, unchanged.
    int enFile(QString path, QString fromId, int level);
    // 1 restored, or labelled but not enciphered (unchanged); 0 unlabelled or a file cannot be
    // opened; -1 on a header that does not fit the file, a chunk that fails or any other failure,
    // unchanged.
    int denFile(QString path);

    // The header at the device's position, multi-byte fields stored big-endian.
    bool writeHeader(EnFileHead *head, QFileDevice *file);
    bool readHeader(EnFileHead *head, QFileDevice *file);
    bool isBig() const { return false; }

    // The installation setting that holds the file key, and the key used without it.
    static const char kKeySetting[];
    static const char kDefaultKey[];
    // The labels HKDF derives the AES key and IV with.
    static const char kKeyInfo[];
    static const char kIvInfo[];
    // The 32-byte key and 16-byte IV of labelled files now; false when derivation fails.
    static bool fileKey(QByteArray *key, QByteArray *iv);

protected:
    // The last step: the complete replacement takes the file's name.
    virtual bool replaceOriginal(QSaveFile &replacement);

private:
    // The file a path names, links resolved; empty, and logged, when it is no regular file.
    static QString regularFile(const QString &path);
    // isEnLable on an open file, read from its start.
    int labelOf(QFileDevice *file, EnFileHead *out);
};
