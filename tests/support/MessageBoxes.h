#pragma once

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Answers every message box that opens while it lives: a timer finds the active modal box, records
// its title and text and presses OK, so code that shows boxes runs on headless. onBox, when set,
// runs first (for a step the test takes while the box is open).
class MessageBoxes : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
    };

    MessageBoxes()
    {
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxes::answer);
        m_timer.start(20);
    }

    QList<Box> boxes;
    std::function<void(const Box &)> onBox;

    QStringList titles() const
    {
        QStringList out;
        for (const Box &box : boxes)
            out << box.title;
        return out;
    }

private:
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        boxes << Box{box->windowTitle(), box->text()};
        if (onBox)
            onBox(boxes.last());
        box->done(QMessageBox::Ok);
    }

    QTimer m_timer;
};
