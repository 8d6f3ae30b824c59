/*
 * Asks a label service about files in two ways. The queries go as compact JSON to m_jsUrl through
 * the base class's postForJson, and their "Result" is read as a number, or as text for the label
 * itself. Binding and removing go as percent-encoded forms to m_javaUrl through postForm, which
 * reads the XML answer with XmlClass. A failed request ends as false, -1 or an empty text,
 * depending on the method.
 */
#include "grelvanefileencry.h"

#include "customized_version/customizedversion.h"
#include "tv/httpmethod.h"
#include "xmlclass.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

const char *const GrelvaneFileEncry::kDefaultAddress = "http://127.0.0.1:10090";

namespace {
// The operation's name is appended directly, as the value of the "method" query field, so this
// text has to end in "=".
const char kFormPath[] = "/securedoc/clientInterface/clientLabelOper.do?method=";

// Compact, keys in sorted order ("fileName" before "method"), as the label service reads them.
QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString question(const QString &method, const QString &filePath)
{
    return compactJson({{QStringLiteral("method"), method}, {QStringLiteral("fileName"), filePath}});
}
} // namespace

GrelvaneFileEncry::GrelvaneFileEncry()
{
    const QSettings *config = CustomizedVersion::instance()->getConfigSet();
    const QString fallback = QLatin1String(kDefaultAddress);
    m_javaUrl = config->value(QStringLiteral("EnFile/java_url"), fallback).toString();
    m_jsUrl = config->value(QStringLiteral("EnFile/js_url"), fallback).toString();
}

bool GrelvaneFileEncry::ask(const QString &method, const QString &filePath, int &result) const
{
    QJsonObject reply;
    // On failure result is left untouched, so callers must look at the returned flag before they
    // use it.
    if (!postForJson(m_jsUrl, question(method, filePath), method + QLatin1Char(':'), reply))
        return false;
    result = resultNumber(reply);
    return true;
}

bool GrelvaneFileEncry::fileIsLable(QString filePath)
{
    qDebug().noquote() << "fileIsLable:" << question(QStringLiteral("SL_IsLabelledFile"), filePath) << filePath;
    int result = 0;
    return ask(QStringLiteral("SL_IsLabelledFile"), filePath, result) && result != 0;
}

int GrelvaneFileEncry::fileStatus(QString filePath)
{
    int result = 0;
    // -1 means the question failed. An answered reply whose "Result" is missing or not a number
    // gives 0 instead, through resultNumber.
    return ask(QStringLiteral("SL_GetFileStatus"), filePath, result) ? result : -1;
}

int GrelvaneFileEncry::fileLeaveAuth(QString filePath)
{
    int result = 0;
    return ask(QStringLiteral("SL_GetFileLevel"), filePath, result) ? result : -1;
}

bool GrelvaneFileEncry::fileEncryption(QString filePath)
{
    return fileIsLable(filePath);
}

QString GrelvaneFileEncry::getXmlLabel(QString filePath)
{
    // "includeExtension" is sent as the JSON number 0, not as text; with sorted keys it lands
    // between "fileName" and "method".
    const QString body = compactJson({{QStringLiteral("method"), QStringLiteral("SL_ReadFileLabel")},
                                      {QStringLiteral("fileName"), filePath},
                                      {QStringLiteral("includeExtension"), 0}});
    QJsonObject reply;
    if (!postForJson(m_jsUrl, body, QStringLiteral("SL_ReadFileLabel:"), reply))
        return QString();
    // "Result" is text for this method, so resultNumber does not fit; a "Result" that is not a
    // string reads as empty, the same as a failure.
    return reply.value(QStringLiteral("Result")).toString();
}

bool GrelvaneFileEncry::postForm(const QString &name, const QString &operation, const QString &body) const
{
    QString text;
    if (!HttpMethod::post(m_javaUrl + QLatin1String(kFormPath) + operation, body, {}, text, true,
                          name + QLatin1Char(':'))) {
        qWarning().noquote() << name + QStringLiteral(" post error");
        return false;
    }
    XmlClass answer;
    // The return value of readXml2 is true even for a text that does not parse, so the verdict has
    // to come from parseError below.
    answer.readXml2(text);
    const QString result = answer.textNodeValue(QStringLiteral("secAttrib/result"));
    const QString data = answer.textNodeValue(QStringLiteral("secAttrib/data"));
    const QString error = answer.textNodeValue(QStringLiteral("secAttrib/error"));
    const QString errorNum = answer.textNodeValue(QStringLiteral("secAttrib/errorNum"));
    // A reply that is not XML may still leave a partial document behind: it is no answer.
    if (answer.parseError().isEmpty() && !result.isEmpty() && !data.isEmpty() && data.toInt() == 0)
        return true;
    qWarning().noquote() << name + QStringLiteral(" error :") + error + QLatin1Char(':') + errorNum;
    return false;
}

bool GrelvaneFileEncry::encryFileJava(QString userId, QString fileFrom, QString filePathName, int level)
{
    XmlClass label;
    // The document starts empty, so this call makes the root "secAttrib" and its child "secrecy";
    // level 3 gives a secrecy element holding the text 3.
    label.createTextNode(QStringLiteral("secAttrib/secrecy"), QString::number(level), true);
    QString labelText;
    label.saveXml2(labelText);
    // The label is a whole XML document with "=", quotes and line breaks in it, so like the other
    // values it must pass through formValue to stay one form field.
    const QString body = QStringLiteral("userId=") + formValue(userId) + QStringLiteral("&filePathName=")
        + formValue(filePathName) + QStringLiteral("&xmlLabel=") + formValue(labelText) + QStringLiteral("&fileFrom=")
        + formValue(fileFrom);
    return postForm(QStringLiteral("encryFileJava"), QStringLiteral("bindFileLabel"), body);
}

bool GrelvaneFileEncry::decryptFileJava(QString userId, QString filePathName)
{
    const QString body
        = QStringLiteral("userId=") + formValue(userId) + QStringLiteral("&filePathName=") + formValue(filePathName);
    return postForm(QStringLiteral("decryptFileJava"), QStringLiteral("removeFileLabel"), body);
}
