/*
 * Mirrors the platform input method in an object that QML can bind to. A change of visibility is
 * re-emitted as this object's own visibleChanged, and that signal in turn makes it read the
 * keyboard rectangle again.
 */
#include "keyboard.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QMutex>
#include <QMutexLocker>

Keyboard::Keyboard(QObject *parent)
    : QObject(parent)
    , m_inputMethod(QGuiApplication::inputMethod())
    , m_keyboardRectangle(0, 0, 0, 0)
{
    connect(m_inputMethod, &QInputMethod::visibleChanged, this, &Keyboard::visibleChanged);
    connect(this, &Keyboard::visibleChanged, this, &Keyboard::onVisibleChangedChanged);
}

Keyboard *Keyboard::singleton()
{
    static QMutex mutex;
    static Keyboard *instance = nullptr;
    // Two threads making the first call must share one instance; the application object becomes
    // its parent.
    QMutexLocker lock(&mutex);
    if (!instance)
        instance = new Keyboard(QCoreApplication::instance());
    return instance;
}

bool Keyboard::visible() const
{
    return m_inputMethod->isVisible();
}

void Keyboard::setVisible(bool visible)
{
    if (visible)
        m_inputMethod->show();
    else
        m_inputMethod->hide();
}

void Keyboard::setKeyboardRectangle(QRectF keyboardRectangle)
{
    // qFuzzyCompare is relative: against a stored 0 only 0 itself is equal, so a first height of
    // 300 is reported.
    const QRectF &stored = m_keyboardRectangle;
    if (qFuzzyCompare(stored.x(), keyboardRectangle.x()) && qFuzzyCompare(stored.y(), keyboardRectangle.y())
        && qFuzzyCompare(stored.width(), keyboardRectangle.width())
        && qFuzzyCompare(stored.height(), keyboardRectangle.height()))
        return;
    m_keyboardRectangle = keyboardRectangle;
    emit keyboardRectangleChanged(keyboardRectangle);
}

void Keyboard::onVisibleChangedChanged()
{
    setKeyboardRectangle(m_inputMethod->keyboardRectangle());
}
