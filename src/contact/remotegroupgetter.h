#pragma once

#include "contact/groupinfo.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QNetworkAccessManager;

// Fetches the user's contact groups and their members from the application server
// ("mobile/getContact.do") on the load thread of its group model: each start of that thread runs
// one fetch with blocking requests, and quitting the thread cuts a fetch short.
class RemoteGroupGetter : public QObject
{
    Q_OBJECT
public:
    explicit RemoteGroupGetter(QObject *parent = nullptr);

    // The addresses of the next fetch. Built from the configuration on the main thread, and set
    // only while the load thread is stopped.
    void setAddresses(const QString &cookieUrl, const QString &groupUrl);
    static QString currentGroupUrl();

    // The groups of one answer, in its order; none for anything but a JSON object with "data".
    static QList<GroupInfo> processContacts(const QByteArray &body);

    // A silent server ends a fetch after this long without data, so that later refreshes still load.
    static const int kTransferTimeoutMs = 8000;

public slots:
    void startget();

signals:
    // Exactly once for every fetch; empty when it failed or was cut short.
    void groupdataincomming(QList<GroupInfo> groupList);

private:
    QNetworkAccessManager *manager = nullptr;
    QString m_cookieUrl;
    QString m_groupUrl;
};
