#pragma once

#include "contact/contactinfo.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

class ContactSearchData;

// A QML list of contacts: either the members of a contact group, handed in whole, or the users
// the application server finds for a number written into searchText (five characters or more).
// Only the answer to the text that stands in searchText is shown.
class ContactListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString searchText READ getSearchText WRITE setSearchText NOTIFY searchTextChanged)

public:
    enum Roles {
        HeadRole = Qt::UserRole + 1,
        NiceNameRole,
        SipNumberRole,
        PhoneNumberRole,
    };

    // Shorter texts only empty the rows: too few digits would match a large part of the company.
    static const int kMinSearchLength = 5;

    explicit ContactListModel(QObject *parent = nullptr);

    QString getSearchText() const { return searchText; }
    void setSearchText(const QString &text);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QList<ContactInfo> getContactInfo() const { return contactList; }

signals:
    void searchTextChanged();

public slots:
    void updateSearchText();
    void updateSIPContacts(QString searchText, QList<ContactInfo> contactList);
    void updateSIPContacts2(const QList<ContactInfo> &contactList);

private:
    QString searchText;
    QList<ContactInfo> contactList;
    ContactSearchData *searchData = nullptr;
};
