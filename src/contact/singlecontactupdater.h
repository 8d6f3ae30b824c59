#pragma once

#include "instant_message/CONTACT_STRUCT.h"

#include <QList>
#include <QObject>
#include <QString>

class QNetworkAccessManager;

// Looks up the profiles of one or a few numbers on the application server for a caller that
// cannot wait for a signal. One object per use, on the caller's thread: the constructor fetches
// the session cookie and getContact() asks once; both block that thread (its event loop runs
// meanwhile) until the answer came or 5000 ms passed without data.
class SingleContactUpdater : public QObject
{
    Q_OBJECT
public:
    explicit SingleContactUpdater(QObject *parent = nullptr);

    // The profiles the server knows for phones (one number, or several joined by ","), in the
    // server's order; their avatars are written to the user's "smsFile/contact_images/". Empty on
    // any failure.
    QList<CONTACT_STRUCT> getContact(const QString &phones);

private:
    QNetworkAccessManager *manager = nullptr;
    QString url;
};
