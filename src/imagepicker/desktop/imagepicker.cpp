#include "imagepicker.h"

#include "common/filedialogs.h"
#include "imagepicker/cutScreen/screenshotpart.h"
#include "imagepicker/picturefile.h"
#include "libchatwire/boundedimageloader.h"
#include "tv/httpfiledownload.h"

#include <QDebug>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QStandardPaths>
#include <QUuid>

ImagePicker::ImagePicker(QObject *parent)
    : QObject(parent)
{
}

ImagePicker::~ImagePicker()
{
    // An overlay still open belongs to no one else.
    if (m_overlay)
        m_overlay->deleteLater();
}

void ImagePicker::setCompressSize(bool compress)
{
    m_compressSize = compress;
    emit compressSizeChanged();
}

void ImagePicker::rememberSaveName(const QString &saveFileName)
{
    // The name comes from pages and the bridge's camera plug-in: it may name no other folder.
    if (!saveFileName.isEmpty())
        m_saveFileName = HttpFileDownload::safeFileName(saveFileName);
}

void ImagePicker::announce(MESSAGE_BODY_TYPE type)
{
    qDebug() << "emiting ..... selectImageShortNameChanged";
    emit selectImageShortNameChanged();
    emit imageSelectChanged(type);
}

void ImagePicker::show(bool fromCamera, QString saveFileName)
{
    Q_UNUSED(fromCamera)
    rememberSaveName(saveFileName);
    const QString fileName
        = FileDialogs::openPicture(tr("打开图片"), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                   tr("图片文件 (*.png *.jpg *.bmp)"));
    qDebug() << "fileName:" << fileName;
    if (fileName.isEmpty()) {
        m_selectImage.clear();
    } else {
        const QString base = m_saveFileName.isEmpty()
            ? QUuid::createUuid().toString().remove(QLatin1Char('{')).remove(QLatin1Char('}'))
            : m_saveFileName;
        m_selectImageShortName = base + QStringLiteral(".jpg");
        const QString folder = PictureFile::userFolder(QStringLiteral("smsFile/images/"));
        const QString target = folder.isEmpty() ? QString() : folder + m_selectImageShortName;
        qDebug() << "to fileName:" << base;
        // A picture that does not load or save is reported as none: a remembered name would
        // otherwise hand out the previous picture at that path as the new one.
        // Chosen pictures come from anywhere (a download, a peer's file): decoded within the bounds.
        BoundedImageLoader::Verdict verdict = BoundedImageLoader::Accepted;
        const QImage picture = BoundedImageLoader::fromStoredFile(fileName, &verdict);
        if (picture.isNull() || !PictureFile::saveJpeg(QPixmap::fromImage(picture), target)) {
            qWarning() << "cannot copy the picture" << fileName;
            m_selectImage.clear();
            // A file that is no picture is reported as before, by the empty path; one the bounds
            // refuse the user is told about, since it looks like a picture.
            if (verdict != BoundedImageLoader::Accepted && verdict != BoundedImageLoader::NotAPicture)
                QMessageBox::warning(
                    nullptr, tr("打开图片"),
                    tr("这张图片不能使用：%1").arg(QString::fromLatin1(BoundedImageLoader::describe(verdict))),
                    QMessageBox::Ok);
        } else {
            m_selectImage = target;
        }
    }
    announce(MESSAGE_BODY_IMAGE);
}

void ImagePicker::showFile(QString saveFileName)
{
    rememberSaveName(saveFileName);
    const QString fileName = FileDialogs::openFile(
        tr("打开文件"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), tr("所有文件 (*.*)"));
    qDebug() << "fileName:" << fileName;
    if (!fileName.isEmpty()) {
        m_selectImage = fileName;
        m_selectImageShortName = fileName.section(QLatin1Char('/'), -1);
        const QString suffix = fileName.right(4);
        if (fileName.size() > 5
            && (suffix == QLatin1String(".png") || suffix == QLatin1String(".jpg")
                || suffix == QLatin1String(".bmp"))) {
            emit selectImageShortNameChanged();
            emit imageSelectChanged(MESSAGE_BODY_IMAGE);
            return;
        }
    } else {
        m_selectImage.clear();
    }
    announce(MESSAGE_BODY_FILE);
}

void ImagePicker::cutScreen(int mode, int x, int y, int width, int height, bool saveFile, int rightX, int bottomY)
{
    // Only the newest overlay reports: an older one still open goes away without a word.
    if (m_overlay) {
        m_overlay->disconnect(this);
        m_overlay->close();
        m_overlay->deleteLater();
    }
    m_overlay = new ScreenShotPart(nullptr);
    connect(m_overlay, &ScreenShotPart::cutComfirmed, this, &ImagePicker::_cutComfirmed);
    connect(m_overlay, &ScreenShotPart::cutExited, this, &ImagePicker::_cutExited);
    m_overlay->setCutType(mode);
    m_overlay->setSaveFileFlag(saveFile ? 1 : 0);
    if (mode == 3) {
        m_overlay->paintWindowRec(x, rightX, y, bottomY, width, height);
    } else if (x >= 0 && y >= 0 && width > 0 && height > 0) {
        m_overlay->importPreStatus(x, y, width, height, true);
        m_overlay->paintWindow();
    }
}

void ImagePicker::_cutComfirmed()
{
    ScreenShotPart *overlay = m_overlay;
    if (!overlay)
        return;
    const QRect area = overlay->getSelectArea();
    emit cutComfirmed(overlay->getMouseWindowName(), area.left(), area.top(), area.width(), area.height(),
                      overlay->getCutFilePath());
    overlay->deleteLater();
    // A page may have opened the next overlay from its handler.
    if (m_overlay == overlay)
        m_overlay = nullptr;
}

void ImagePicker::_cutExited()
{
    ScreenShotPart *overlay = m_overlay;
    if (!overlay)
        return;
    m_exitWin = true;
    emit cutExited();
    overlay->deleteLater();
    if (m_overlay == overlay)
        m_overlay = nullptr;
}

void pushNotifiction(const QString &text, const QDateTime &when)
{
    Q_UNUSED(text)
    Q_UNUSED(when)
}

void cancelAllNotifictions() { }
