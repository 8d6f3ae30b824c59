// Names of numbers for the pages: from the contact cache, the loaded contact list, the per-user
// database, or the application server when the cache has none.

#include "instancemessage.h"

#include "common/threadcallback.h"
#include "contact/contactmanager.h"
#include "instant_message/abstractimsdk.h"

#include <QDebug>

void InstanceMessage::getNameFromServer(QString phone, bool lookForLocal, QJSValue jsCallBack)
{
    const QString name = lookForLocal ? getName(phone) : QString();
    qDebug() << "getNameFromServer" << name;
    ThreadCallBack *callback = ThreadCallBack::forJsCallback(jsCallBack);
    if (name.isEmpty()) {
        emit ContactManager::getInstance()->getNameFromServerSignal(phone, callback);
        return;
    }
    // Answered through the callback's own hop, so the page hears after this returned.
    emit callback->funSignal(ThreadCallBack::getCodeString(ThreadCallBack::CODE_OK),
                             ThreadCallBack::getCodeErrorString(ThreadCallBack::CODE_OK), name);
}

QString InstanceMessage::getUserName(QString phone)
{
    if (!contactList)
        return QString();
    for (int row = 0; row < contactList->rowCount(); ++row) {
        if (contactList->get(row, QStringLiteral("phone1")).toString() == phone)
            return contactList->get(row, QStringLiteral("name")).toString();
    }
    return QString();
}

QString InstanceMessage::getphone(QString name)
{
    return imSdk->getPhone(name);
}

bool InstanceMessage::isContact(QString number)
{
    return imSdk->isContact(number);
}

QString InstanceMessage::getContactName(QString number)
{
    return number.isEmpty() || !imSdk ? QString() : imSdk->getName(number);
}

int InstanceMessage::getFriendstatus(QString phoneNum)
{
    return imSdk->getFriendstatus(phoneNum);
}
