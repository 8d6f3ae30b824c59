#pragma once

#include "contact/contactinfo.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

class QThread;
class NumberHeadIndex;
class ThreadCallBack;

// The process-wide cache of what the program shows of a contact: name, head picture, sex code and
// remark, by number. It lives on "BackgroudThread", is filled from the signed-in user's database
// there and kept current by inserts from the IM side; the getters answer on any thread. It also
// looks a number it does not know up on the application server for the pages.
class ContactManager : public QObject
{
    Q_OBJECT
public:
    // Created on first use, on any thread, exactly once; never deleted.
    static ContactManager *getInstance();

    // A new sign-in: forget the previous user's contacts at once and load the current user's on
    // the background thread.
    void init();

    // Replaces the whole entry of phone once the background thread has the record.
    void insertContact(const QString &phone, const QString &name, const QString &headImage, const QString &remark,
                       const QString &sex);
    // Sets the remark of id at once, creating an entry {phone, name, remark} when id is not cached.
    void updateContactRemark(const QString &id, const QString &name, const QString &remark);

    Q_INVOKABLE QString getNameById(const QString &id);
    Q_INVOKABLE QString getRemarkById(const QString &id);
    Q_INVOKABLE QString getHeadImageById(const QString &id);
    // The same for several ids, with one database look-up for all those whose cached picture is
    // missing; with stored, from that index wherever it answers.
    QStringList getHeadImagesById(const QStringList &ids, const NumberHeadIndex *stored = nullptr);
    // True when the server should be asked about id: not cached, or without a picture or a name.
    bool contactNeedUpdate(const QString &id);

signals:
    void threadStartSignal();
    void getNameFromServerSignal(QString message_uuid, ThreadCallBack *f);

public slots:
    void insertContactSlot(ContactInfo con_info);
    // Loads the signed-in user's contacts; runs on the background thread.
    void threadStarted();
    // The look-up of phone on the application server, answered through callback ("60000" without a
    // session cookie, "99999" on a failed request, otherwise "00000" with {"name", "nickName"}).
    void getNameFromServer(const QString &phone, ThreadCallBack *callback);

private:
    ContactManager();
    static QString simpleInfoUrl(const QString &phone);

    QThread *m_thread = nullptr;
    QMap<QString, ContactInfo> contacts;
    QMutex contactsMutex;
    // Guarded by contactsMutex. A sign-in starts a new generation; a load keeps what it read only
    // when no sign-in came after it began, and the entries inserted and the remarks set since the
    // sign-in survive it (the load waits for the main thread, and this thread serves inserts meanwhile).
    quint64 m_generation = 0;
    quint64 m_loadedGeneration = 0;
    QMap<QString, ContactInfo> m_insertedSinceSignIn;
    QMap<QString, ContactInfo> m_remarksSinceSignIn;
};
