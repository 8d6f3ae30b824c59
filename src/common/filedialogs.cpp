/*
 * Turns each kind of question into a Request for ask(), which lets an installed handler answer in
 * place of Qt's dialogs.
 */
#include "filedialogs.h"

#include <QFileDialog>

namespace {
FileDialogs::Handler &handler()
{
    // Built on first use, so it exists however early setHandler() is called.
    static FileDialogs::Handler h;
    return h;
}
} // namespace

QString FileDialogs::openPicture(const QString &caption, const QString &folder, const QString &filter)
{
    return ask({OpenPicture, caption, folder, filter});
}

QString FileDialogs::openFile(const QString &caption, const QString &folder, const QString &filter)
{
    return ask({OpenFile, caption, folder, filter});
}

QString FileDialogs::saveFile(const QString &caption, const QString &proposed, const QString &filter)
{
    return ask({SaveFile, caption, proposed, filter});
}

void FileDialogs::setHandler(Handler h)
{
    handler() = std::move(h);
}

QString FileDialogs::ask(const Request &request)
{
    if (handler())
        return handler()(request);
    // Saving may name a new file; both open kinds share the dialog for existing files.
    if (request.kind == SaveFile)
        return QFileDialog::getSaveFileName(nullptr, request.caption, request.start, request.filter);
    return QFileDialog::getOpenFileName(nullptr, request.caption, request.start, request.filter);
}
