#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

class QPainter;

// Composes the 300x300 picture of a chat group or a meeting from the heads of up to nine members,
// and crops a picture the user chose into the user's own head picture. One object per operation,
// made on the stack by its caller: for a group setName, then buildImage, which replaces an earlier
// picture whole; for a conference the same with the conference operations. The group and conference
// avatars are drawn on worker threads, so everything here works on QImage.
class BuildImage : public QObject
{
    Q_OBJECT
public:
    explicit BuildImage(QObject *parent = nullptr);

    // Store the id whose avatar the next build writes; true when that avatar does not exist yet.
    // An id that cannot name a file (empty, "." or "..", a separator, a control character) is
    // refused: false, and the next build writes nothing.
    bool setName(const QString &name);
    void removeImage(const QString &name);
    bool setConferenceName(const QString &name);
    void removeConferenceImage(const QString &name);

    // One head-picture path and one display name per member, at most nine used. The saved file's
    // path, also when the save failed; empty only when no valid id was set.
    QString buildImage(QStringList headPaths, QStringList names);
    // The group avatar of the id when it exists and was drawn from these head pictures (each the
    // same file, unchanged since) and names, so it can stay; empty when it is to be drawn again.
    QString currentImage(const QString &name, const QStringList &headPaths, const QStringList &names) const;
    QString buildConferenceImage(QStringList headPaths, QStringList names);

    // Crops the rectangle of `filename` as the page showed it at screenWidth x screenHeight and saves
    // it as the own head picture (or its temporary copy). The saved path in UTF-8; empty on failure.
    QByteArray cutImage(const int &x, const int &y, const int &width, const int &height, const QString &filename,
                        const int &screenWidth, const int &screenHeight, bool isTemp);

    static const int kSize = 300;

private:
    enum class Kind { Group, Conference };

    static QString folderOf(Kind kind);
    // The avatar file of id, or empty when the id cannot name a file or there is no user folder.
    static QString avatarPath(Kind kind, const QString &id);
    static bool isUsableId(const QString &id);
    bool setNameOf(Kind kind, const QString &name);
    void removeImageOf(Kind kind, const QString &name);
    QString build(Kind kind, const QStringList &headPaths, const QStringList &names);
    // A digest of what an avatar is drawn from, kept in the avatar file itself.
    static QString recipe(const QStringList &headPaths, const QStringList &names);

    int getPixmapWidth(const int &count);
    QRect getRect(const int &count, const int &index);
    QColor getRandomColor();
    QImage pixmapByText(const QString &text);
    static void paintTextTile(QPainter &painter, const QColor &colour, const QString &text);
    QImage pixmapToRound(const QImage &tile);
    QImage packageImage(const QImage &canvas);
    QImage drawPixMap(const QStringList &headPaths, const QStringList &names);

    int m_tileSize = 0;
    QString m_name;
};
