/*
 * Offers visible as a live reading of the input method, and keyboardRectangle as a copy taken at
 * each visibility change and announced only when it differs.
 */
#pragma once

#include <QObject>
#include <QRectF>

class QInputMethod;

// The on-screen input-method keyboard: whether it is shown and where.
class Keyboard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(QRectF keyboardRectangle READ keyboardRectangle NOTIFY keyboardRectangleChanged)

public:
    explicit Keyboard(QObject *parent = nullptr);

    static Keyboard *singleton();

    bool visible() const;
    void setVisible(bool visible);
    QRectF keyboardRectangle() const { return m_keyboardRectangle; }

signals:
    void visibleChanged();
    void keyboardRectangleChanged(QRectF keyboardRectangle);

private slots:
    void setKeyboardRectangle(QRectF keyboardRectangle);
    void onVisibleChangedChanged();

private:
    // Belongs to QGuiApplication and must not be deleted here.
    QInputMethod *m_inputMethod;
    QRectF m_keyboardRectangle;
};
