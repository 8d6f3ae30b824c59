/*
 * Feeds QML with contact rows and passes a changed search text on to a search object. Setting the
 * text empties the rows and, if it is long enough, emits searchTextChanged, which runs
 * updateSearchText. The answer comes back queued to updateSIPContacts, and accepted rows replace
 * the list as a whole.
 */
#include "contactlistmodel.h"

#include "contact/contactsearchdata.h"

#include <QDebug>
#include <QQmlEngine>

ContactListModel::ContactListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    qRegisterMetaType<QList<ContactInfo>>("QList<ContactInfo>");
    // The group that made the model keeps it; QML only borrows it through a role.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    connect(this, &ContactListModel::searchTextChanged, this, &ContactListModel::updateSearchText);
}

void ContactListModel::setSearchText(const QString &text)
{
    // Stored first, because updateSearchText reads this member during the emission below, and late
    // answers are compared with it.
    searchText = text;
    beginResetModel();
    contactList.clear();
    endResetModel();
    if (text.size() >= kMinSearchLength)
        emit searchTextChanged();
}

void ContactListModel::updateSearchText()
{
    qDebug() << "---ContactListModel---" << searchText;
    if (!searchData) {
        // A child of the model, so that it goes with it; it lives on the main thread, as the model.
        searchData = new ContactSearchData(this);
        connect(searchData, &ContactSearchData::sipIdSoundSignal, this, &ContactListModel::updateSIPContacts,
                Qt::QueuedConnection);
    }
    searchData->setSearchText(searchText);
}

void ContactListModel::updateSIPContacts(QString text, QList<ContactInfo> list)
{
    qDebug() << "ContactListModel::updateSIPContacts" << text << searchText;
    // The text may have changed while the search ran: an answer for "12345" that arrives when
    // "123456" stands here is dropped.
    if (text == searchText)
        updateSIPContacts2(list);
}

void ContactListModel::updateSIPContacts2(const QList<ContactInfo> &list)
{
    beginResetModel();
    contactList = list;
    endResetModel();
}

int ContactListModel::rowCount(const QModelIndex &) const
{
    return contactList.size();
}

QVariant ContactListModel::data(const QModelIndex &index, int role) const
{
    qDebug() << "row" << index.row() << " role:" << role;
    // A row outside the list gives an invalid QVariant, whereas an unknown role on a valid row
    // gives the text "unknown".
    if (index.row() < 0 || index.row() >= contactList.size())
        return QVariant();
    const ContactInfo &contact = contactList.at(index.row());
    switch (role) {
    case HeadRole:
        return contact.headImage;
    case NiceNameRole:
        return contact.name;
    case SipNumberRole:
        return contact.sipNumber;
    case PhoneNumberRole:
        return contact.phone;
    default:
        return QStringLiteral("unknown");
    }
}

QHash<int, QByteArray> ContactListModel::roleNames() const
{
    return {{HeadRole, "head"}, {NiceNameRole, "nicename"}, {SipNumberRole, "sipnumber"}, {PhoneNumberRole, "phonenumber"}};
}
