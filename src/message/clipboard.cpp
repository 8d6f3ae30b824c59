#include "clipboard.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>

ClipBoard::ClipBoard(QObject *parent)
    : QObject(parent)
{
}

void ClipBoard::setClipboard(QString str)
{
    QGuiApplication::clipboard()->setText(str, QClipboard::Clipboard);
}

QString ClipBoard::getClipboard()
{
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    // Its length only: users copy passwords and codes as well as messages.
    qDebug().noquote() << "clipboard text of" << text.size() << "characters" << QString(58, QLatin1Char('='));
    return text;
}
