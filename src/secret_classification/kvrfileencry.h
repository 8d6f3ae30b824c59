#pragma once

#include "abstractfileencry.h"

// The client of the program's own label service, the "/encryption" route of the local web server:
// one form post per question, read through the reply's "Result".
class KvrFileEncry : public AbstractFileEncry
{
public:
    static const int kDefaultPort = 8060;

    // Follows the port the local web server actually listens on ("web_port", written when it
    // listens; 8060 before it ever has): after a fall-back, 8060 may belong to another program.
    static QString serviceAddress();

    bool fileIsLable(QString filePath) override;
    int fileStatus(QString filePath) override;
    int fileLeaveAuth(QString filePath) override;
    // Labelled, and a status above 0.
    bool fileEncryption(QString filePath) override;
    bool encryFile(QString filePath, QString fromId, int level) override;
    bool decryptFile(QString filePath) override;

private:
    // Posts "method=<method>&fileName=<path>" plus further fields; false when the post failed.
    static bool ask(const QString &method, const QString &filePath, const QString &moreFields, int &result);
};
