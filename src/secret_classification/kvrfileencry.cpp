/*
 * Asks the label service on this machine about a file, one form post per question. Each method
 * names its operation and hands the path to ask, which escapes it, posts to the address
 * serviceAddress works out for that call, and reads "Result" as a number. The yes-or-no methods
 * need a number above 0; the numeric ones turn a failed post into -1.
 */
#include "kvrfileencry.h"

#include "softphonemanager/softphonemanager.h"

#include <QDebug>

namespace {
QString formBody(const QString &method, const QString &filePath)
{
    return QStringLiteral("method=") + method + QStringLiteral("&fileName=") + filePath;
}
} // namespace

QString KvrFileEncry::serviceAddress()
{
    bool ok = false;
    int port = SoftPhoneManager::s_value(QStringLiteral("web_port"), kDefaultPort).toInt(&ok);
    // A stored value that is not a number, or is out of range such as 0 or 70000, falls back to
    // 8060.
    if (!ok || port <= 0 || port > 65535)
        port = kDefaultPort;
    return QStringLiteral("http://127.0.0.1:%1/encryption").arg(port);
}

bool KvrFileEncry::ask(const QString &method, const QString &filePath, const QString &moreFields, int &result)
{
    // Only the path is escaped here: moreFields must arrive escaped, with its own leading "&".
    const QString body = formBody(method, formValue(filePath)) + moreFields;
    QJsonObject reply;
    if (!postForJson(serviceAddress(), body, method + QLatin1Char(':'), reply))
        return false;
    result = resultNumber(reply);
    return true;
}

// The route answers -1 when it could not do what was asked (a file it cannot read, say): that is
// neither a label nor a label bound or removed.
bool KvrFileEncry::fileIsLable(QString filePath)
{
    qDebug().noquote() << "fileIsLable:" << formBody(QStringLiteral("SL_IsLabelledFile"), formValue(filePath))
                       << filePath;
    int result = 0;
    return ask(QStringLiteral("SL_IsLabelledFile"), filePath, QString(), result) && result > 0;
}

int KvrFileEncry::fileStatus(QString filePath)
{
    int result = 0;
    return ask(QStringLiteral("SL_GetFileStatus"), filePath, QString(), result) ? result : -1;
}

int KvrFileEncry::fileLeaveAuth(QString filePath)
{
    int result = 0;
    return ask(QStringLiteral("SL_GetFileLevel"), filePath, QString(), result) ? result : -1;
}

bool KvrFileEncry::fileEncryption(QString filePath)
{
    // An unlabelled file costs one request, a labelled one two. A failed status question gives -1
    // and so also answers false.
    if (!fileIsLable(filePath))
        return false;
    return fileStatus(filePath) > 0;
}

bool KvrFileEncry::encryFile(QString filePath, QString fromId, int level)
{
    // Level 2 and fromId "a&b" give "&level=2&fromId=a%26b", appended after the path.
    const QString more
        = QStringLiteral("&level=") + QString::number(level) + QStringLiteral("&fromId=") + formValue(fromId);
    int result = 0;
    return ask(QStringLiteral("SL_BindFileLabel"), filePath, more, result) && result > 0;
}

bool KvrFileEncry::decryptFile(QString filePath)
{
    int result = 0;
    return ask(QStringLiteral("SL_RemoveFileLabel"), filePath, QString(), result) && result > 0;
}
