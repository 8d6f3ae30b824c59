#pragma once

#include <QObject>
#include <QString>

// The system clipboard's text for the pages (message texts, meeting details, numbers). Clipboard
// mode, never the selection. Main thread only, like the clipboard itself.
class ClipBoard : public QObject
{
    Q_OBJECT
public:
    explicit ClipBoard(QObject *parent = nullptr);

    Q_INVOKABLE void setClipboard(QString str);
    // "" when the clipboard holds no text.
    Q_INVOKABLE QString getClipboard();
};
