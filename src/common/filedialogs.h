#pragma once

#include <QString>

#include <functional>

// The file dialogs the program opens for the user (modal, without a parent window). Tests stand
// in for the user by installing a handler, so that no test blocks on a modal dialog.
class FileDialogs
{
public:
    enum Kind {
        OpenPicture,
        OpenFile,
        SaveFile,
    };

    struct Request
    {
        Kind kind;
        QString caption;
        // The folder to start in; for SaveFile the proposed file.
        QString start;
        QString filter;
    };

    // The chosen path; empty when the user cancelled.
    using Handler = std::function<QString(const Request &)>;

    static QString openPicture(const QString &caption, const QString &folder, const QString &filter);
    static QString openFile(const QString &caption, const QString &folder, const QString &filter);
    static QString saveFile(const QString &caption, const QString &proposed, const QString &filter);

    // Replaces the dialogs; an empty function puts them back.
    static void setHandler(Handler handler);

private:
    static QString ask(const Request &request);
};
