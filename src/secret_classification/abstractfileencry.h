#pragma once

#include <QJsonObject>
#include <QString>

// What a document-label client answers about a file on the local disk. The defaults are the
// answers of a client that cannot tell: no label, no status, no level, nothing bound or removed.
class AbstractFileEncry
{
public:
    virtual ~AbstractFileEncry() = default;

    virtual bool fileIsLable(QString filePath);
    virtual int fileStatus(QString filePath);
    virtual int fileLeaveAuth(QString filePath);
    virtual bool fileEncryption(QString filePath);
    virtual bool encryFile(QString filePath, QString fromId, int level);
    virtual bool decryptFile(QString filePath);

protected:
    // One blocking question to a label service that answers JSON. False (logged) on any other
    // status, no answer within the time limit, or a reply that is not JSON or names a member twice.
    static bool postForJson(const QString &url, const QString &body, const QString &tag, QJsonObject &reply);
    // The reply's "Result" as a number; absent or not a number reads as 0.
    static int resultNumber(const QJsonObject &reply);
    // A form value as the label services decode it: a path holding "&", "+", "=" or "%" stays one value.
    static QString formValue(const QString &value);
};
