// Head pictures of numbers and rooms for the pages, the head lists the company directory reads,
// and the own head picture's cut, save and restore.

#include "instancemessage.h"

#include "common/filedialogs.h"
#include "contact/contactmanager.h"
#include "database/DataBase.h"
#include "database/NumberHeadIndex.h"
#include "instant_message/abstractimsdk.h"
#include "libchatwire/boundedimageloader.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>

namespace {

const QString kManImage = QStringLiteral("qrc:/images/image_man.png");
const QString kWomanImage = QStringLiteral("qrc:/images/image_woman.png");
const QString kNoticeIcon = QStringLiteral("qrc:/images/message/icon_inform.png");
const QString kNoticeConversation = QStringLiteral("00000000");

} // namespace

QByteArray InstanceMessage::getHeadByphoneNum(QString phoneNum, QString mysex)
{
    CompanyContactListModel::CompanyContactStr entry;
    const bool listed = companyContactListModel && companyContactListModel->getContactByPhone(phoneNum, entry);
    QString path;
    if (phoneNum == SoftPhoneManager::instance()->getPhone()) {
        path = FileManager::getInstance()->getOwnHeadImagePath(false, mysex, true);
    } else if (listed) {
        // A level shows its people's heads together: one read of the store serves them all.
        if (!directoryHeads || !DataBase::headIndexIsCurrent(*directoryHeads))
            directoryHeads = DataBase::readHeadIndex();
        path = ContactManager::getInstance()->getHeadImagesById({phoneNum}, directoryHeads.get()).first();
    } else {
        path = ContactManager::getInstance()->getHeadImageById(phoneNum);
    }
    // A stand-in picture: the directory knows the person's gender better than the cache.
    if (path.startsWith(QLatin1String("qrc:")) && listed)
        path = entry.gender == QLatin1String("G") ? kWomanImage : kManImage;
    const QString url = FileManager::getInstance()->packagePlatformPath(path);
    qDebug() << "[InstanceMessage::getHeadByphoneNum]phoneNum:" << phoneNum << url;
    return url.toUtf8();
}

QByteArray InstanceMessage::getHeadByGroupName(QString groupName)
{
    if (groupName == kNoticeConversation)
        return kNoticeIcon.toUtf8();
    QByteArray stored = imSdk->getHeadByGroupName(groupName);
    const int end = stored.indexOf('\0');
    if (end >= 0)
        stored.truncate(end);
    return FileManager::getInstance()->packagePlatformPath(QString::fromUtf8(stored)).toUtf8();
}

void InstanceMessage::getImageFromHttp(QList<QString> phone, QList<QString> image, QList<QString> presensee)
{
    // The pages pass lists of equal length; anything past the shortest has no partner to pair with.
    const int count = std::min({phone.size(), image.size(), presensee.size()});
    if (count < phone.size())
        qWarning() << "getImageFromHttp: lists of unequal length, taking" << count << "of" << phone.size();
    for (int i = 0; i < count; ++i) {
        headPhoneList.append(phone.at(i));
        headPresenceList.append(presensee.at(i));
        headImageList.append(image.at(i));
    }
}

QByteArray InstanceMessage::cutImage(int x, int y, int width, int height, QString filename, int screenWidth,
                                     int screenHeight, bool isTemp)
{
    return imSdk->cutImage(x, y, width, height, filename, screenWidth, screenHeight, isTemp);
}

bool InstanceMessage::copyHeadImage(const QString &source, const QString &target, const char *operation)
{
    // The source may be the server's download: decoded within bounds.
    QImage picture;
    QString failure;
    if (source.isEmpty() || target.isEmpty())
        failure = QStringLiteral("no signed-in user folder");
    else if ((picture = BoundedImageLoader::fromFile(source)).isNull())
        failure = QStringLiteral("cannot read picture ") + source;
    else {
        // The old picture stays until the new one is complete.
        QSaveFile file(target);
        QImageWriter writer(&file, QFileInfo(target).suffix().toLatin1());
        if (!file.open(QIODevice::WriteOnly) || !writer.write(picture) || !file.commit())
            failure = QStringLiteral("cannot write ") + target + QLatin1Char(' ') + writer.errorString();
    }
    if (!failure.isEmpty()) {
        qWarning() << "日志输出:ERROR 保存图片失败 " << operation << failure;
        return false;
    }
    qDebug() << "日志输出:头像生成成功 " << target;
    return true;
}

bool InstanceMessage::dumpImage()
{
    FileManager *files = FileManager::getInstance();
    return copyHeadImage(files->getOwnTempHeadImagePath(),
                         files->getOwnHeadImagePath(false, QStringLiteral("B"), false), "dumpImage");
}

bool InstanceMessage::tempSaveImage()
{
    FileManager *files = FileManager::getInstance();
    return copyHeadImage(files->getOwnHeadImagePath(false, QStringLiteral("B"), true),
                         files->getOwnTempHeadImagePath(), "tempSaveImage");
}

QString InstanceMessage::getFileDia()
{
    return FileDialogs::openFile(QString(), QString(), QString());
}
