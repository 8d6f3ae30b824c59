/*
 * Gives pages one object for choosing pictures and files and for cutting the screen. show and
 * showFile run a dialog, store the result and then emit the short-name signal before
 * imageSelectChanged, so a handler of the latter reads both values up to date. cutScreen opens an
 * overlay whose signals come back through the underscore slots, which pass the outcome on to the
 * pages and then release the overlay.
 */
#pragma once

#include "libchatwire/imenums.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class ScreenShotPart;

// The pages' way to get a picture or a file from the user and to cut a part of the screen.
class ImagePicker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString selectImage READ getSelectImage NOTIFY imageSelectChanged)
    Q_PROPERTY(QString selectImageShortName READ getSelectImageShortName NOTIFY selectImageShortNameChanged)
    Q_PROPERTY(bool compressSize READ getCompressSize WRITE setCompressSize NOTIFY compressSizeChanged)
    Q_PROPERTY(bool exitWin READ getExitWin WRITE setExitWin)

public:
    explicit ImagePicker(QObject *parent = nullptr);
    ~ImagePicker() override;

    QString getSelectImage() const { return m_selectImage; }
    QString getSelectImageShortName() const { return m_selectImageShortName; }
    void setSelectImageShortName(const QString &name) { m_selectImageShortName = name; }
    bool getCompressSize() const { return m_compressSize; }
    void setCompressSize(bool compress);
    bool getExitWin() const { return m_exitWin; }
    void setExitWin(bool exitWin) { m_exitWin = exitWin; }

signals:
    // Also emitted when the user cancels the dialog; selectImage is then empty, so handlers must
    // check it.
    void imageSelectChanged(MESSAGE_BODY_TYPE type = MESSAGE_BODY_IMAGE);
    void selectImageShortNameChanged();
    void compressSizeChanged();
    void cutComfirmed(QString windowName, int x, int y, int width, int height, QString filePath);
    void cutExited();
    // Pages bind handlers to these; nothing on this platform emits them.
    void getImageSignal();
    void imageSelected(QImage image);
    void imageSelectedString(QString imagePath);

public slots:
    void show(bool fromCamera = false, QString saveFileName = QString());
    void showFile(QString saveFileName = QString());
    // Mode 3 frames the span from x, y to rightX, bottomY. In other modes a selection is preset
    // only when x and y are at least 0 and both sizes are positive, so -1, -1, 0, 0 starts without
    // one.
    void cutScreen(int mode, int x, int y, int width, int height, bool saveFile, int rightX = 0, int bottomY = 0);
    void _cutComfirmed();
    void _cutExited();
    QString changeImage(QString fileName, bool compressSize)
    {
        Q_UNUSED(compressSize)
        return fileName;
    }
    void changeImage(QImage image) { Q_UNUSED(image) }
    void changeImageString(QString imagePath) { Q_UNUSED(imagePath) }
    void handleFinish() { }
    void dispatchedRecieved(QString type, QVariantMap message)
    {
        Q_UNUSED(type)
        Q_UNUSED(message)
    }
    QString delayForFile() { return QString(); }

private:
    void rememberSaveName(const QString &saveFileName);
    void announce(MESSAGE_BODY_TYPE type);

    // Base name without the extension, kept between calls: an empty argument leaves the earlier
    // name in force, and show then writes to the same file again. While it is empty, show makes up
    // a fresh UUID name.
    QString m_saveFileName;
    QString m_selectImage;
    QString m_selectImageShortName;
    bool m_compressSize = false;
    // Turns true when a cut is cancelled and stays so until setExitWin clears it.
    bool m_exitWin = false;
    // The overlay has no parent widget, so this class must delete it; the QPointer becomes null
    // once it is gone.
    QPointer<ScreenShotPart> m_overlay;
};

// Kept for the pages' scripts; notifications have no place on this platform.
void pushNotifiction(const QString &text, const QDateTime &when);
void cancelAllNotifictions();
