#pragma once

#include "contact/contactinfo.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// The search worker of one contact search model: looks users up by number on the application
// server ("mobile/friend.do") and reports the answer with the text it was asked for. It lives on
// the main thread; its requests are asynchronous, so a search never blocks the views.
class ContactSearchData : public QObject
{
    Q_OBJECT
public:
    explicit ContactSearchData(QObject *parent = nullptr);

    // Stores the text and starts a search for it; a search still under way is given up.
    void setSearchText(const QString &text);
    QString getSearchText() const { return searchText; }

    // The network access manager (made once, kept for every later search) and the search address
    // of the moment, so that a changed server address takes effect at the next search.
    void init();

public slots:
    void run();

signals:
    void updateSearchText();
    // The rows of one answer, with the search text of the request that brought them.
    void sipIdSoundSignal(QString searchText, QList<ContactInfo> contactList);

private slots:
    void replyFinished(QNetworkReply *reply);

private:
    QString searchText;
    QNetworkAccessManager *manager = nullptr;
    QString url;
    QList<ContactInfo> contactList;
    // The one request whose answer still counts.
    QPointer<QNetworkReply> m_current;
};
