#pragma once

#include "abstractfileencry.h"

// The client of the customer's own label service, a local program outside this one: small JSON
// questions to "EnFile/js_url", and label binding through the customer's form service at
// "EnFile/java_url", which answers XML. This service binds and removes no label through
// encryFile and decryptFile: those answer false without a request.
class GrelvaneFileEncry : public AbstractFileEncry
{
public:
    static const char *const kDefaultAddress;

    // Reads both addresses from "config.ini" once.
    GrelvaneFileEncry();

    bool fileIsLable(QString filePath) override;
    int fileStatus(QString filePath) override;
    int fileLeaveAuth(QString filePath) override;
    // Labelled is protected here, whatever the file's status.
    bool fileEncryption(QString filePath) override;

    // The file's label text as the label service reads it; empty on failure.
    QString getXmlLabel(QString filePath);
    // Binds (removes) a label through the form service; true when it answers with a result and data 0.
    bool encryFileJava(QString userId, QString fileFrom, QString filePathName, int level);
    bool decryptFileJava(QString userId, QString filePathName);

    QString jsAddress() const { return m_jsUrl; }
    QString javaAddress() const { return m_javaUrl; }

private:
    bool ask(const QString &method, const QString &filePath, int &result) const;
    // Judges the form service's XML answer; name prefixes the logged lines.
    bool postForm(const QString &name, const QString &operation, const QString &body) const;

    QString m_javaUrl;
    QString m_jsUrl;
};
