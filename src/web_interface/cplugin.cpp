/*
 * Turns a plug-in's answers into script text and hands them to the bridge. Both callback forms end
 * in one "Cordova.callback(...)" script, built by answerScript and passed to Cordova::execJSIn
 * with the view it is meant for. Data enters that script as a literal: stringLiteral quotes plain
 * text, and jsonLiteral writes out a document that has been parsed first.
 */
#include "cplugin.h"

#include "cordova.h"
#include "pluginregistry.h"

#include "outsidejson.h"

#include <QDebug>
#include <QJsonDocument>

CPlugin::CPlugin(const QString &id, QObject *parent)
    : QObject(parent)
{
    PluginRegistry::getRegistry()->registerPlugin(id, this);
}

void CPlugin::callback(int callbackId, const QString &data, bool isJson)
{
    callback(callingView(), callbackId, data, isJson);
}

void CPlugin::callback(QObject *view, int callbackId, const QString &data, bool isJson)
{
    const QString js = answerScript(callbackId, data, isJson);
    qDebug().noquote() << "Running:" << js.left(200) << (js.size() > 200 ? "..." : "");
    Cordova::instance()->execJSIn(view, js);
}

void CPlugin::execJS(const QString &js)
{
    Cordova::instance()->execJS(js);
}

QObject *CPlugin::callingView()
{
    return Cordova::instance()->callingView();
}

QString CPlugin::stringLiteral(const QString &text, QChar quote)
{
    QString literal;
    literal.reserve(text.size() + 2);
    literal += quote;
    const int size = text.size();
    // Characters that need no escape are copied in runs: file contents arrive here by megabytes.
    int run = 0;
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        bool escape = u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029
            // "</script>" and "<!--" must never reach an HTML parser as written.
            || c == QLatin1Char('<') || c == QLatin1Char('>');
        // A surrogate is escaped only when its partner is missing: a proper pair is copied whole,
        // while a lone half, which UTF-8 cannot carry, is written as its code.
        if (c.isHighSurrogate())
            escape = !(i + 1 < size && text.at(i + 1).isLowSurrogate());
        else if (c.isLowSurrogate())
            escape = !(i > 0 && text.at(i - 1).isHighSurrogate());
        const bool backslashed = c == quote || c == QLatin1Char('\\');
        if (!escape && !backslashed)
            continue;
        // Copies the run that ends before this character and starts the next one behind it: for
        // a"b the loop appends a and then \", and the append after the loop adds b.
        literal += text.midRef(run, i - run);
        run = i + 1;
        if (backslashed) {
            literal += QLatin1Char('\\');
            literal += c;
        } else {
            literal += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        }
    }
    literal += text.midRef(run, size - run);
    literal += quote;
    return literal;
}

namespace {
// A JSON document as script text: JSON is a script expression except for the two separators,
// which only stand inside its strings.
QString jsonLiteral(const QJsonDocument &document)
{
    QString text = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    text.replace(QChar(0x2028), QLatin1String("\\u2028"));
    text.replace(QChar(0x2029), QLatin1String("\\u2029"));
    // In JSON these two can stand only inside strings, where the escape reads back as the same
    // character.
    text.replace(QLatin1Char('<'), QLatin1String("\\u003c"));
    text.replace(QLatin1Char('>'), QLatin1String("\\u003e"));
    return text;
}
} // namespace

QString CPlugin::answerScript(int callbackId, const QString &data, bool isJson)
{
    const QString head = QStringLiteral("Cordova.callback( ") + QString::number(callbackId);
    if (data.isEmpty())
        return head + QStringLiteral(" );");
    QString value;
    if (isJson) {
        OutsideJson::Verdict verdict = OutsideJson::Accepted;
        const QJsonDocument document = OutsideJson::parse(data.toUtf8(), &verdict);
        if (!document.isNull())
            value = jsonLiteral(document);
        else
            qWarning() << "CPlugin: JSON answer refused (" << OutsideJson::describe(verdict) << "), passed as text";
    }
    // Plain text and refused JSON both arrive here; an accepted document is never empty text,
    // being at least {} or [].
    if (value.isEmpty())
        value = stringLiteral(data);
    return head + QLatin1Char(',') + value + QStringLiteral(");");
}
