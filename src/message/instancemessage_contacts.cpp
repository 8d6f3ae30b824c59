// Contacts, the corporate book, the call history and the date helpers of the contact and call
// pages. The statements bind every value a page hands in.

#include "instancemessage.h"

#include "contact/contactmanager.h"
#include "customized_version/customizedversion.h"
#include "database/DataBase.h"
#include "instant_message/CALLRECORD_STRUCT.h"
#include "instant_message/CONTACT_STRUCT.h"
#include "instant_message/abstractimsdk.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Serves the contact and call pages by passing their requests to the database, to imSdk or to
// ContactManager, and then refreshing what the pages show. Contact changes end in a list reload or
// in the change signals of imSdk. Call-history changes mostly run through reloadCallsIf, which
// reloads after a reported success; the list model callrecordList also serves as input, since rows
// are turned into phone, start time and state through it. Ids arrive as text and are checked with
// isInteger before they are bound to a statement.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// Accepts an optional sign and surrounding blanks, so " +12 " passes while "", "1.5" and "12a" do
// not. Callers trim before converting.
bool isInteger(const QString &text)
{
    static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
    return integer.match(text).hasMatch();
}

} // namespace

bool InstanceMessage::addContact(QString name, QString phones, QString sip, QString has_manual)
{
    CONTACT_STRUCT contact;
    contact.name = name;
    // Numbers come joined by semicolons: "100;200" gives two entries. An empty text still gives
    // one entry, an empty string.
    contact.phones = phones.split(QLatin1Char(';'));
    contact.sipuri = sip;
    bool ok = false;
    const int manual = has_manual.toInt(&ok);
    // Text that is no number counts as 0, not entered by hand.
    contact.has_manual = ok ? char(manual) : 0;
    qDebug() << "****** phones *****" << contact.phones << "--sip--" << sip;
    const bool stored = imSdk->addContact(contact);
    // Whatever was stored: the lists show what the database holds.
    reloadAppContacts();
    reloadLocalContactList();
    reloadApppcContacts();
    return stored;
}

bool InstanceMessage::updateContact(QString nickName, QString name, QString phones, QString sip, QString id)
{
    // A contact the user entered by hand takes the edit as typed; the server's profile of its
    // numbers, when there is one, refines it afterwards. (The look-up alone would drop the edit.)
    if (isInteger(id)) {
        const qlonglong contactId = id.trimmed().toLongLong();
        // The has_manual flag decides whether the typed edit is written directly; an unknown id
        // gives no rows and skips that write.
        const QVector<QSqlRecord> rows
            = DataBase::execQuery(QStringLiteral("select has_manual from contacts where id=?"), {contactId});
        if (!rows.isEmpty() && rows.first().value(0).toInt() == 1) {
            CONTACT_STRUCT edit;
            edit.id = int(contactId);
            edit.name = name;
            edit.nickName = nickName;
            edit.phones = phones.split(QLatin1Char(';'));
            edit.sipuri = sip;
            DataBase::updateContact(edit);
        }
    }
    // Runs after the direct write, because what the look-up finds has to land on top of the typed
    // values, not beneath them.
    const bool updated = imSdk->UpdateContact(nickName, name, phones, sip, id);
    if (updated) {
        emit imSdk->contactListChanged();
        emit imSdk->callrecordListChanged();
    }
    return updated;
}

// The index is a phone number, compared with phone1 alone, and not a row or an id. If the first
// delete fails, sip_contacts stays untouched and no signal goes out. Once it succeeds the lists
// are told even when the second delete fails, since the contact is already gone; the result then
// reports the second one.
bool InstanceMessage::delContact(QString index)
{
    qDebug() << "[DelContact:]" << index;
    if (!DataBase::execSql(QStringLiteral("delete from contacts where phone1=?"), {index}))
        return false;
    const bool sipDeleted = DataBase::execSql(QStringLiteral("delete from sip_contacts where mobile=?"), {index});
    emit imSdk->contactListChanged();
    emit imSdk->callrecordListChanged();
    return sipDeleted;
}

QStringList InstanceMessage::getPersonal(QString index)
{
    if (!isInteger(index)) {
        qWarning() << "getPersonal: not a contact id:" << index;
        return {};
    }
    // The left join keeps a contact that has no sip entry. A contact whose numbers match several
    // sip entries yields one row for each match.
    return imSdk->getPersonal(
        QStringLiteral("select * from contacts c left join (select mobile, sipuri from sip_contacts where mobile<>'' "
                       "and mobile is not null and sipuri<>'' and sipuri is not null) s on c.phone1==s.mobile or "
                       "c.phone2==s.mobile or c.phone3==s.mobile or c.phone4==s.mobile or c.phone5==s.mobile where "
                       "c.id=?"),
        {index.trimmed().toLongLong()});
}

// Looks for the number in all five phone columns, hence the same value bound five times. Returns
// -1 when no contact holds it; with several holders the first row returned wins, and the statement
// sets no order.
int InstanceMessage::getid(QString phone)
{
    const QVector<QSqlRecord> rows = DataBase::execQuery(
        QStringLiteral("select id from contacts  where (contacts.phone1=? or contacts.phone2 =? or contacts.phone3 =? "
                       "or contacts.phone4 =? or contacts.phone5 =?)"),
        QVariantList {phone, phone, phone, phone, phone});
    return rows.isEmpty() ? -1 : rows.first().value(0).toInt();
}

bool InstanceMessage::setAcquaintance(QString acquaintance, QString index)
{
    if (!isInteger(acquaintance) || !isInteger(index)) {
        qWarning() << "setAcquaintance: not integers:" << acquaintance << index;
        return false;
    }
    const bool ok = DataBase::execSql(QStringLiteral("update contacts set has_acquaintance=? where id=?"),
                                      {acquaintance.trimmed().toLongLong(), index.trimmed().toLongLong()});
    if (ok)
        emit imSdk->contactListChanged();
    return ok;
}

void InstanceMessage::addContactToBook(QString name, QString phones)
{
    imSdk->addContactToBook(name, phones);
}

bool InstanceMessage::addCorporateData(QString name, QString phones, QString sip)
{
    return imSdk->insertCorporateData(name, phones, sip);
}

QString InstanceMessage::getCorporateBook(QString sip)
{
    return imSdk->getCorporateData(sip);
}

QString InstanceMessage::serviceNumberPrefix()
{
    return CustomizedVersion::installSetting(QStringLiteral("SERVICE_NUMBER_PREFIX"), QString()).toString();
}

QString InstanceMessage::getSipNumber(QString number)
{
    const QString prefix = serviceNumberPrefix();
    // Exactly five leading characters are compared, so a prefix of another length never matches.
    // With prefix "12345", "123456" is returned unchanged, while "12345" itself is too short and
    // goes to the look-up.
    if (!prefix.isEmpty() && number.size() > 5 && number.left(5) == prefix)
        return number;
    return imSdk->getSipNumber(number);
}

QString InstanceMessage::getName(QString phonenum)
{
    return ContactManager::getInstance()->getNameById(phonenum);
}

// Fills a gap only: a number that already has a name keeps it. Blank values, and a name that
// merely repeats the number, are ignored after trimming.
void InstanceMessage::rememberName(QString number, QString name)
{
    number = number.trimmed();
    name = name.trimmed();
    if (number.isEmpty() || name.isEmpty() || name == number || !getName(number).isEmpty())
        return;
    ContactManager::getInstance()->insertContact(number, name, QString(), QString(), QString());
}

QString InstanceMessage::getFriendName(QString phoneNum)
{
    const QString remark = ContactManager::getInstance()->getRemarkById(phoneNum);
    // A friend no contact holds is known only from the friend list.
    return remark.isEmpty() && !phoneNum.isEmpty() ? DataBase::getFriendShownName(phoneNum) : remark;
}

bool InstanceMessage::addCallrecord(QString name, QString phone, QString start_time, QString end_time,
                                    QString picname, uchar call_statu, QString uuid)
{
    // Read once, so that a record with neither time given starts and ends at the same second.
    const QString now = QDateTime::currentDateTime().toString(kTimeFormat);
    CALLRECORD_STRUCT record;
    record.name = name.isEmpty() ? getName(phone) : name;
    record.phone = phone;
    record.start_time = start_time.isEmpty() ? now : start_time;
    record.end_time = end_time.isEmpty() ? now : end_time;
    record.picname = picname;
    record.uuid = uuid;
    record.call_statu = call_statu;
    imSdk->insertCallrecord(record);
    return true;
}

bool InstanceMessage::updateCallrecordConnectedStatu(QString uuid, uchar call_statu)
{
    // The callback may run after this object is destroyed; the QPointer is then null and the
    // reload is skipped. Capturing plain this would leave a dangling pointer.
    QPointer<InstanceMessage> self(this);
    return imSdk->updateCallrecordConnectedStatu(uuid, call_statu, [self] {
        if (self)
            QTimer::singleShot(10, self.data(), &InstanceMessage::reloadCallrecordListSlot);
    });
}

// The call-history changes below are queued to the main thread; the reload after a reported success
// is queued behind them, so it sees the change.
bool InstanceMessage::reloadCallsIf(bool changed)
{
    if (changed)
        reloadCallrecordListSlot();
    return changed;
}

bool InstanceMessage::updateCallrecordEndTime(QString phone, QString start_time, QString end_time)
{
    return reloadCallsIf(imSdk->updateCallrecordEndTime(phone, start_time, end_time));
}

bool InstanceMessage::updateCallrecordEndTime2(QString uuid, QString end_time)
{
    return reloadCallsIf(imSdk->updateCallrecordEndTime2(uuid, end_time));
}

bool InstanceMessage::updateCallrecordStatuunread(QString phone, int flag)
{
    return reloadCallsIf(imSdk->updateCallrecordStatuunread(phone, flag));
}

bool InstanceMessage::updateCallrecordStatu(QString phone, QString start_time)
{
    // Goes ahead only while the top row of the loaded list has state 2. With no list, or an empty
    // one, nothing is changed and the result is false.
    if (!callrecordList || callrecordList->rowCount() == 0 || callrecordList->get(0, QStringLiteral("call_statu")).toInt() != 2)
        return false;
    return reloadCallsIf(imSdk->updateCallrecordStatu(phone, start_time));
}

// Turns a list row into the phone, start time and state that identify the record. It doesn't
// reload; the callers do that through reloadCallsIf.
bool InstanceMessage::deleteCallRecordRow(int row)
{
    QString phone;
    QString startTime;
    int state = 0;
    if (callrecordList) {
        phone = callrecordList->get(row, QStringLiteral("phone")).toString();
        startTime = callrecordList->get(row, QStringLiteral("start_time")).toString();
        state = callrecordList->get(row, QStringLiteral("call_statu")).toInt();
    }
    qDebug() << "phone === " << phone << "startTime === " << startTime << "call_statu === " << state;
    return imSdk->delCallRecord(phone, startTime, state);
}

bool InstanceMessage::delCallRecord(int row)
{
    return reloadCallsIf(deleteCallRecordRow(row));
}

bool InstanceMessage::delCallRecords(QStringList rows)
{
    for (const QString &entry : rows) {
        bool ok = false;
        const int row = entry.toInt(&ok);
        // An entry that is no number is skipped and the remaining ones are still handled.
        if (!ok) {
            qWarning() << "delCallRecords: not a row number:" << entry;
            continue;
        }
        reloadCallsIf(deleteCallRecordRow(row));
    }
    return false;
}

bool InstanceMessage::delCallRecords(const int *rows, int count)
{
    // The null checks sit in the loop condition, so a null array or a missing list ends it before
    // any row is read.
    for (int i = 0; rows && callrecordList && i < count; ++i)
        imSdk->delCallRecord(callrecordList->get(rows[i], QStringLiteral("phone")).toString(),
                             callrecordList->get(rows[i], QStringLiteral("start_time")).toString());
    return false;
}

bool InstanceMessage::delCallRecord(QString phone)
{
    // Emptied before the delete, and therefore also when the delete reports failure.
    matchPhone.clear();
    return reloadCallsIf(imSdk->delCallRecord(phone));
}

QString InstanceMessage::specificDate(const QDate &from, int addmonths)
{
    // addMonths falls back to the last day of a shorter month: 2023-01-31 plus 1 gives
    // "2023-02-28". An invalid date gives an empty string, which is also what getSpecificDate
    // returns for text not in kDateFormat.
    return from.isValid() ? from.addMonths(addmonths).toString(kDateFormat) : QString();
}

QString InstanceMessage::getSpecificDate(QString currdate, int addmonths)
{
    return specificDate(QDate::fromString(currdate, kDateFormat), addmonths);
}

QString InstanceMessage::validityTime(const QDate &today, int month)
{
    // The end of the day is written as hour 24 of the same date: 2023-01-31 with month 1 gives
    // "2023-02-28 24:00". Taking today as a parameter keeps the result independent of the clock.
    return specificDate(today, month) + QStringLiteral(" 24:00");
}

QString InstanceMessage::getValidityTime(int month)
{
    return validityTime(QDate::currentDate(), month);
}
