#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

// Converts chat text between its markup (plain text with "[name]" emoticons, "[@word ]" mentions
// and "[$number$]" anchors), the rich text of the chat input box and the HTML the message views
// show, and tells whether a text mentions the own user. Holds no state: the pages create one per
// view, the receive path a short-lived one per message, on whatever thread it runs.
class MessageFormat : public QObject
{
    Q_OBJECT
public:
    enum at_type {
        AT_NONE = 0, // no mention concerns the user
        AT_ME = 1,
        AT_ALL = 2,
    };
    Q_ENUM(at_type)

    explicit MessageFormat(QObject *parent = nullptr);

    Q_INVOKABLE MessageFormat::at_type textAtType(const QString &text);
    Q_INVOKABLE MessageFormat::at_type htmlAtType(QString html);

    // Input-box rich text to the markup a message is sent with.
    Q_INVOKABLE QString formatToPlain(QString html);
    // Markup to display HTML: emoticons at Height pixels, links, line breaks, mention names, and
    // with showAddress (other than "needbottom") a sender header above the text. The text is shown
    // as text: markup characters a peer typed are escaped, never interpreted.
    Q_INVOKABLE QString formatToHtml(QString text, int Height, QString showAddress = QString());
    Q_INVOKABLE QString formatAtToHtml(QString text);

    Q_INVOKABLE QString getIconUrl(QString orgUrl);
    Q_INVOKABLE QJsonObject toJson(QString text);
    Q_INVOKABLE QString convertUrlToNativeFilePath(const QUrl &urlStylePath) const;
    Q_INVOKABLE QString getIconUrlWithPicture(QString url);
    Q_INVOKABLE QString getUrlWithError(QString url);
    Q_INVOKABLE QString getFileName(QString url);

    // The mention and anchor steps alone: input HTML to markup, and markup to display HTML.
    QString formatToText(QString html);
    QString formatToHtml(QString text);
};
