#include "buildimage.h"

#include "libchatwire/boundedimageloader.h"
#include "softphonemanager/filemanager.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QFont>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPen>
#include <QRandomGenerator>
#include <QSaveFile>

namespace {
const QString kCanvas = QStringLiteral(":/images/buildimage/head_bgr.png");
const QString kBackground = QStringLiteral(":/images/buildimage/head_bgr_max.png");
const QString kGreyPlaceholder = QStringLiteral("qrc:/images/gray_head.png");
const int kMaxMembers = 9;
// Text tiles kept for reuse: each is a 300x300 picture.
const int kKeptTextTiles = 16;
// The text entry of an avatar file that names what it was drawn from.
const QString kRecipeKey = QStringLiteral("fonedesk-recipe");

// Decoded once per process: a room list composes hundreds of avatars, each drawing the canvas
// once per member tile. Painting on the copy detaches it, so the shared picture stays clean.
QImage canvasCopy()
{
    static const QImage canvas = QImage(kCanvas).convertToFormat(QImage::Format_RGB32);
    return canvas;
}

const QImage &background()
{
    static const QImage picture(kBackground);
    return picture;
}

// Top-left corners of the member tiles, by member count, on the 300x300 canvas.
const QVector<QVector<QPoint>> kLayouts {
    {},
    {{0, 0}},
    {{0, 75}, {150, 75}},
    {{80, 0}, {10, 120}, {150, 120}},
    {{26, 26}, {150, 26}, {26, 150}, {150, 150}},
    {{30, 30}, {170, 30}, {100, 100}, {170, 170}, {30, 170}},
    {{12, 58}, {104, 58}, {196, 58}, {12, 150}, {104, 150}, {196, 150}},
    {{32, 32}, {110, 32}, {188, 32}, {32, 110}, {110, 110}, {188, 110}, {32, 188}},
    {{32, 32}, {110, 32}, {188, 32}, {32, 110}, {110, 110}, {188, 110}, {32, 188}, {110, 188}},
    {{32, 32}, {110, 32}, {188, 32}, {32, 110}, {110, 110}, {188, 110}, {32, 188}, {110, 188}, {188, 188}},
};
} // namespace

BuildImage::BuildImage(QObject *parent)
    : QObject(parent)
{
}

bool BuildImage::isUsableId(const QString &id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    for (const QChar c : id) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString BuildImage::folderOf(Kind kind)
{
    return kind == Kind::Group ? QStringLiteral("smsFile/groupheadimage") : QStringLiteral("smsFile/confheadimage");
}

QString BuildImage::avatarPath(Kind kind, const QString &id)
{
    if (!isUsableId(id)) {
        qWarning() << "BuildImage: refusing an avatar id that cannot name a file:" << id;
        return QString();
    }
    QString folder;
    if (!FileManager::getInstance()->getUserPath(folder, folderOf(kind))) {
        qWarning() << "BuildImage: no user folder for the avatar of" << id;
        return QString();
    }
    return folder + QStringLiteral("/%1.jpg").arg(id);
}

bool BuildImage::setNameOf(Kind kind, const QString &name)
{
    const QString path = avatarPath(kind, name);
    if (path.isEmpty()) {
        m_name.clear();
        return false;
    }
    m_name = name;
    return !QFile::exists(path);
}

void BuildImage::removeImageOf(Kind kind, const QString &name)
{
    const QString path = avatarPath(kind, name);
    if (!path.isEmpty() && QFile::exists(path))
        QFile::remove(path);
}

bool BuildImage::setName(const QString &name)
{
    return setNameOf(Kind::Group, name);
}

void BuildImage::removeImage(const QString &name)
{
    removeImageOf(Kind::Group, name);
}

bool BuildImage::setConferenceName(const QString &name)
{
    return setNameOf(Kind::Conference, name);
}

void BuildImage::removeConferenceImage(const QString &name)
{
    removeImageOf(Kind::Conference, name);
}

QString BuildImage::buildImage(QStringList headPaths, QStringList names)
{
    return build(Kind::Group, headPaths, names);
}

QString BuildImage::buildConferenceImage(QStringList headPaths, QStringList names)
{
    return build(Kind::Conference, headPaths, names);
}

QString BuildImage::build(Kind kind, const QStringList &headPaths, const QStringList &names)
{
    const QString path = m_name.isEmpty() ? QString() : avatarPath(kind, m_name);
    if (path.isEmpty())
        return QString();
    // A failed save is not reported: the callers store or show the path either way. Written whole
    // or not at all: a page may read the avatar while it is being composed again.
    QSaveFile file(path);
    const QByteArray format = QFileInfo(path).suffix().toLatin1();
    QImage avatar = drawPixMap(headPaths, names);
    avatar.setText(kRecipeKey, recipe(headPaths, names));
    if (!file.open(QIODevice::WriteOnly) || !avatar.save(&file, format.constData()) || !file.commit())
        qWarning() << "BuildImage: could not save the avatar" << path;
    return path;
}

QString BuildImage::recipe(const QStringList &headPaths, const QStringList &names)
{
    QJsonArray parts;
    for (const QString &head : headPaths) {
        const QFileInfo picture(head);
        parts.append(QJsonArray {head, double(picture.exists() ? picture.size() : -1),
                                 double(picture.exists() ? picture.lastModified().toMSecsSinceEpoch() : 0)});
    }
    parts.append(QJsonArray::fromStringList(names));
    return QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(parts).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
            .toHex());
}

QString BuildImage::currentImage(const QString &name, const QStringList &headPaths, const QStringList &names) const
{
    const QString path = avatarPath(Kind::Group, name);
    if (path.isEmpty() || !QFile::exists(path))
        return QString();
    // Only the file's header is read: the picture is not decoded.
    QImageReader reader(path);
    return reader.text(kRecipeKey) == recipe(headPaths, names) ? path : QString();
}

int BuildImage::getPixmapWidth(const int &count)
{
    if (count <= 0)
        return 1;
    if (count > kMaxMembers)
        return 100;
    static const int sizes[] = {300, 150, 140, 124, 100, 92, 78, 78, 78};
    return sizes[count - 1];
}

QRect BuildImage::getRect(const int &count, const int &index)
{
    if (count < 1 || count > kMaxMembers || index < 0 || index >= count)
        return QRect();
    return QRect(kLayouts.at(count).at(index), QSize(m_tileSize, m_tileSize));
}

QColor BuildImage::getRandomColor()
{
    static const char *const colours[] = {"#1991eb", "#8ec31f", "#ce03d0", "#03d0ac", "#d08503"};
    return QColor(QLatin1String(colours[QRandomGenerator::global()->bounded(5)]));
}

QImage BuildImage::pixmapByText(const QString &text)
{
    // A room list draws hundreds of avatars whose text tiles mostly repeat a few letters in the
    // five colours: a tile drawn once is reused (pictures are shared, so keeping one copies
    // nothing), and the few kept bound what they hold.
    const QColor colour = getRandomColor();
    const QString key = colour.name() + text;
    static QMutex keptLock;
    static QHash<QString, QImage> kept;
    {
        QMutexLocker locker(&keptLock);
        const auto found = kept.constFind(key);
        if (found != kept.constEnd())
            return *found;
    }
    QImage tile = canvasCopy();
    {
        QPainter painter(&tile);
        paintTextTile(painter, colour, text);
    }
    QMutexLocker locker(&keptLock);
    if (kept.size() >= kKeptTextTiles)
        kept.clear();
    kept.insert(key, tile);
    return tile;
}

void BuildImage::paintTextTile(QPainter &painter, const QColor &colour, const QString &text)
{
    const QPen pen(colour, 3);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(2, 2, 296, 296));
    QFont font = painter.font();
    font.setPointSize(150);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, text);
}

// Tiles stay full squares: the rounding mask has a corner radius of 0 and keeps every pixel, so
// only the stretch to the tile picture's size remains.
QImage BuildImage::pixmapToRound(const QImage &tile)
{
    if (tile.isNull())
        return tile;
    return tile.scaled(kSize, kSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QImage BuildImage::packageImage(const QImage &canvas)
{
    QImage result(kSize, kSize, QImage::Format_RGB32);
    QPainter painter(&result);
    painter.drawImage(QPoint(0, 0), background(), QRect(0, 0, kSize, kSize));
    painter.drawImage(QPoint(0, 0), canvas);
    return result;
}

QImage BuildImage::drawPixMap(const QStringList &headPaths, const QStringList &names)
{
    const int count = headPaths.size();
    m_tileSize = getPixmapWidth(count);
    QImage canvas = canvasCopy();
    QPainter painter(&canvas);
    for (int index = 0; index < count && index < kMaxMembers; ++index) {
        const QRect target = getRect(count, index);
        if (target.isNull())
            continue;
        const QString &path = headPaths.at(index);
        QImage head;
        if (path == kGreyPlaceholder)
            qDebug() << "日志输出：ERROR,图片源错误" << path;
        // Only plain file paths load; "qrc:" and other URLs stand for a missing picture.
        else if (!path.startsWith(QLatin1String("qrc:")))
            head = BoundedImageLoader::fromFile(path); // member pictures are the server's bytes
        // A names list shorter than the paths reads as empty names.
        const QImage tile = head.isNull() ? pixmapByText(names.value(index).left(1)) : head;
        painter.drawImage(target, pixmapToRound(tile));
    }
    painter.end();
    return packageImage(canvas);
}

QByteArray BuildImage::cutImage(const int &x, const int &y, const int &width, const int &height,
                                const QString &filename, const int &screenWidth, const int &screenHeight, bool isTemp)
{
    QImage screen(qMax(screenWidth, 0), qMax(screenHeight, 0), QImage::Format_ARGB32_Premultiplied);
    const QImage source(filename);
    if (source.isNull() || screen.isNull()) {
        qDebug() << "日志输出:ERROR 图片源为空 "
                 << "cutImage" << filename;
        return QByteArray();
    }
    screen.fill(Qt::transparent);
    {
        QPainter painter(&screen);
        painter.drawImage(screen.rect(), source);
    }
    // Clipped to the picture; a rectangle of no width or height takes the whole of it.
    const QRect wanted(x, y, width, height);
    const QRect area = wanted.isEmpty() ? screen.rect() : wanted.intersected(screen.rect());
    const QImage crop = area.isEmpty() ? QImage() : screen.copy(area);
    const QString target = isTemp ? FileManager::getInstance()->getOwnTempHeadImagePath()
                                  : FileManager::getInstance()->getOwnHeadImagePath(false, QStringLiteral("B"), false);
    if (crop.isNull() || target.isEmpty() || !crop.save(target)) {
        qDebug() << "日志输出:ERROR 保存图片失败 "
                 << "cutImage" << target;
        return QByteArray();
    }
    qDebug() << "日志输出:头像生成成功 " << target;
    return target.toUtf8();
}
