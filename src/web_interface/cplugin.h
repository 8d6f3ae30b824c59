#pragma once

#include <QObject>
#include <QString>

// Base of the web-page bridge's plug-ins. A plug-in registers itself under its identifier when it
// is made, and offers its page-callable operations as slots or invokables whose first two
// arguments are the page's success and error callback ids (the error id is the success id + 1).
//
// Answers go to the page as scripts that carry the data as literals: a page receives exactly the
// text or the JSON value a plug-in answers, whatever it holds, and nothing in it is ever run.
class CPlugin : public QObject
{
    Q_OBJECT
public:
    // Registers the plug-in under id.
    explicit CPlugin(const QString &id, QObject *parent = nullptr);

    // Called for every enabled plug-in at each handshake of a page.
    virtual void init() { }

    // Answers callbackId in the view whose call is being dispatched (every allowed view when none
    // is, as for an answer from another thread). Empty data calls the callback without arguments;
    // with isJson the data is a JSON document for the callback, passed as a string when it is not
    // one (or when it names a member twice).
    void callback(int callbackId, const QString &data, bool isJson = false);
    // The same, for a plug-in that answers later: to the view it kept from the call (null: every
    // allowed view).
    void callback(QObject *view, int callbackId, const QString &data, bool isJson = false);

    // Runs js in the view whose call is being dispatched, else in every allowed view.
    void execJS(const QString &js);

    // The view that made the call being dispatched now; null outside a dispatch. A plug-in that
    // answers later keeps it with its pending ids.
    static QObject *callingView();

    // The answer script "Cordova.callback( id[,value] );".
    static QString answerScript(int callbackId, const QString &data, bool isJson);
    // text as a script literal in the given quotes that any script engine reads back unchanged
    // (line and paragraph separators and lone surrogates escaped too).
    static QString stringLiteral(const QString &text, QChar quote = QLatin1Char('"'));
};
