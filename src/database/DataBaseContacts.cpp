// Contact store of DataBase: the address book (contacts), the SIP number of each mobile number
// (sip_contacts), the company book and the mobile-number areas, with the number match by which
// calls and chats find their contact.

#include "database/DataBase.h"

#include "database/DatabaseQueue2.h"
#include "database/NumberHeadIndex.h"
#include "database/PinyinInitials.h"
#include "database/StoreReader.h"
#include "phone/phonenumutil.h"
#include "phoneqapplication.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>

#include <limits>

// Keeps the address book and answers which contact a phone or SIP number belongs to. Lookups are
// put together from shared SQL fragments and matching value lists, so a fragment and its count of
// placeholders have to change together. insertContact merges new data with the stored row and
// passes a SIP number on to updateInsertSipContact; both hold this lock while they read and then
// write, and it is recursive because the one calls the other. Head pictures come from single
// queries or from a NumberHeadIndex filled from the whole view, whose stamp tells whether the
// store has changed since.
QRecursiveMutex DataBase::contacts_lock;

namespace {

// A contact matches a number when one of its numbers, or its SIP number, occurs in the number
// exactly once and at its end: a stored mobile number matches the same number dialled with "+86"
// in front. An empty or NULL number never matches.
const char kNumberMatch[] = "coalesce(nullif(phone1, ''), '?')=substr(?, length(replace(?, phone1, ''))+1) or "
                            "coalesce(nullif(phone2, ''), '?')=substr(?, length(replace(?, phone2, ''))+1) or "
                            "coalesce(nullif(phone3, ''), '?')=substr(?, length(replace(?, phone3, ''))+1) or "
                            "coalesce(nullif(phone4, ''), '?')=substr(?, length(replace(?, phone4, ''))+1) or "
                            "coalesce(nullif(phone5, ''), '?')=substr(?, length(replace(?, phone5, ''))+1) or "
                            "coalesce(nullif(sipuri, ''), '?')=substr(?, length(replace(?, sipuri, ''))+1)";
// Six numbers are compared, five phones and the SIP number, and each comparison has two
// placeholders: 6 x 2 = 12.
const int kNumberMatchValues = 12;

// Takes the same number five times. The spaces at both ends let it be appended directly after
// "where".
const char kAnyPhone[] = " phone1=? or phone2=? or phone3=? or phone4=? or phone5=? ";

QSqlQuery run(const QString &sql, const QVariantList &values = {})
{
    return DatabaseQueue2::instance(false)->execSql(sql, values);
}

// The placeholders are positional, so a number that a condition mentions several times has to be
// bound once for each mention.
QVariantList repeated(const QString &value, int times)
{
    QVariantList values;
    for (int i = 0; i < times; ++i)
        values << DatabaseQueue2::text(value);
    return values;
}

// head followed by the condition that picks the contacts of contact_with_sip_view a number belongs
// to; its values are numberMatchValues(number).
QString numberMatch(const char *head)
{
    return QString::fromLatin1(head) + QString::fromLatin1(kNumberMatch);
}

QVariantList numberMatchValues(const QString &number)
{
    return repeated(number, kNumberMatchValues);
}

// The first contact, by id, that a number belongs to: head followed by the condition, for a head
// that reads the contacts in the order of their ids (its columns are not all in the number index).
// Only a contact holding one of the number's endings can match, so those are picked over the
// numbers' indexes first and the match runs on them alone, not on every contact of a large book (a
// page asks this for the rows it shows). Its values are firstMatchValues(number).
const char kEndingCandidates[]
    = "id in (with recursive ending(t) as (select ? union all select substr(t, 2) from ending where length(t) > 1) "
      "select id from contacts where phone1 in ending or (phone2 <> '' and phone2 in ending) or (phone3 <> '' and "
      "phone3 in ending) or (phone4 <> '' and phone4 in ending) or (phone5 <> '' and phone5 in ending) or phone1 in "
      "(select mobile from sip_contacts where sipuri in ending)) and (";

// kEndingCandidates ends with an open parenthesis, closed here after the match, so that its "or"
// terms stay under the candidate filter. For the number "+8612" the candidates hold one of
// "+8612", "8612", "612", "12" or "2"; the match then decides among them, and the lowest id wins.
QString firstMatchById(const char *head)
{
    return QString::fromLatin1(head) + QString::fromLatin1(kEndingCandidates) + QString::fromLatin1(kNumberMatch)
        + QStringLiteral(") order by id limit 1");
}

// 13 values: the first seeds the list of endings, the other 12 belong to the match. The order
// follows the placeholders in the SQL text.
QVariantList firstMatchValues(const QString &number)
{
    return repeated(number, 1) + numberMatchValues(number);
}

// c when it is one letter "A" to "Z", else other.
QString letterOr(const QString &c, const QString &other)
{
    // Lower-case letters count as other, so callers that want them accepted convert to upper case
    // first, as firstInitial does.
    return c.size() == 1 && c.at(0) >= QLatin1Char('A') && c.at(0) <= QLatin1Char('Z') ? c : other;
}

QString firstInitial(const QString &text)
{
    return getPinyin1Astr(text).left(1).toUpper();
}

// The sort letter of a contact's name; "^" (after "Z") for an empty name or anything but a letter.
QString sortLetter(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("^") : letterOr(firstInitial(name), QStringLiteral("^"));
}

} // namespace

// The remark decides before the name, and the account counts only when both are empty. The
// account's first character is taken without conversion to upper case: "Bob12" gives "B", "bob12"
// gives "^". An empty account becomes a null character, which also ends as "^".
QString DataBase::toFirstChar(const QString &name, const QString &remark, const QString &account)
{
    const QString key = remark.isEmpty() ? name : remark;
    if (key.isEmpty())
        return letterOr(account.isEmpty() ? QString(QChar(0)) : account.left(1), QStringLiteral("^"));
    return letterOr(firstInitial(key), QStringLiteral("^"));
}

// Stores a contact under its first number, filling what the caller left open from the stored row.
// The result turns false only when the SIP number could not be stored; the outcome of the contact
// statement itself is not checked.
bool DataBase::insertContact(CONTACT_STRUCT contact)
{
    bool ok = true;
    runTimedJobAndWait([&] {
        QMutexLocker locker(&contacts_lock);
        qDebug() << "test0000, DataBase::insertContact";
        CONTACT_STRUCT stored;
        // This lookup also deletes: when several rows share phone1 they are removed and false
        // comes back, so the code below takes the insert path without any merging.
        const bool exists = checkGetIfExist(getPhoneNum(contact.phones, 0), stored);
        if (exists) {
            // For a stored contact, 2 in from_friend or to_friend means "leave as it is"; other
            // values replace the stored one.
            if (contact.from_friend == 2)
                contact.from_friend = stored.from_friend;
            if (contact.to_friend == 2)
                contact.to_friend = stored.to_friend;
            // has_phonebook and has_manual can only be raised here: once 1 is stored, a call with
            // another value takes the 1 over again.
            if (contact.has_phonebook != 1)
                contact.has_phonebook = stored.has_phonebook;
            if (contact.has_manual != 1)
                contact.has_manual = stored.has_manual;
            if (contact.sex == 0)
                contact.sex = stored.sex;
            for (auto field :
                 {&CONTACT_STRUCT::name, &CONTACT_STRUCT::nickName, &CONTACT_STRUCT::picname, &CONTACT_STRUCT::address,
                  &CONTACT_STRUCT::zone, &CONTACT_STRUCT::invite_message, &CONTACT_STRUCT::time_friend}) {
                // An empty text counts as not given, so this method cannot clear one of these
                // fields on a stored contact.
                if ((contact.*field).isEmpty())
                    contact.*field = stored.*field;
            }
            // A contact that brings one number takes over the stored list, so its further numbers
            // are not lost. One that brings two or more replaces the list, and columns beyond its
            // numbers are overwritten as well. The lookup was by phone1, so the stored list starts
            // with the same number.
            if (contact.phones.size() == 1)
                contact.phones = stored.phones;
        }
        const QString phone1 = getPhoneNum(contact.phones, 0);
        const QString name = contact.name.isEmpty() ? phone1 : contact.name;
        // A nameless contact is shown and searched by its number, but its sort letter below is
        // still made from the empty name and so becomes "^".
        const QString pinyin = contact.name.isEmpty() ? phone1 : getPinyin1Astr(contact.name).toUpper();
        // One list serves both statements, so its 19 values must keep the column order of both.
        // That order is uneven: phone1 and phone2 come before address and zone, phone3 to phone5
        // after them.
        const QVariantList values = {text(name),
                                     int(contact.sex),
                                     text(contact.nickName),
                                     text(contact.picname),
                                     text(phone1),
                                     text(getPhoneNum(contact.phones, 1)),
                                     text(contact.address),
                                     text(contact.zone),
                                     text(getPhoneNum(contact.phones, 2)),
                                     text(getPhoneNum(contact.phones, 3)),
                                     text(getPhoneNum(contact.phones, 4)),
                                     text(sortLetter(contact.name)),
                                     text(pinyin),
                                     int(contact.from_friend),
                                     int(contact.to_friend),
                                     text(contact.invite_message),
                                     int(contact.has_phonebook),
                                     text(contact.time_friend),
                                     int(contact.has_manual)};
        if (exists) {
            // The extra value at the end, the twentieth, is phone1 for the where clause. An update
            // also sets status back to 0.
            exec("update contacts set name=?,sex=?,nickName=?,picname=?,phone1=?,phone2=?,"
                 "address=?,zone=?,phone3=?,phone4=?,phone5=?,first_char=?,pinyin=?,"
                 "from_friend=?,to_friend=?,invite_message=?,has_phonebook=?,time_friend=datetime(?),status=0 ,"
                 "has_manual=? where phone1=?",
                 values + QVariantList {text(phone1)});
        } else {
            exec("insert into contacts (name,sex,nickName,picname,phone1,phone2,"
                 "address,zone,phone3,phone4,phone5,first_char,pinyin,from_friend,to_friend,invite_message,"
                 "has_phonebook,time_friend,has_manual) "
                 "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,datetime(?),?)",
                 values);
        }
        if (!contact.sipuri.isEmpty()) {
            qDebug() << "---insert name-contactinfo---" << name;
            // With a SIP number present, the call fails only for an empty phone1. The contact row
            // is already written by then and stays; the return leaves the job, so the reindexing
            // below is skipped.
            if (!updateInsertSipContact(phone1, contact.sipuri, "", name, "", "")) {
                ok = false;
                return;
            }
        }
        // Rebuilds the indexes of the whole table, so the cost of storing one contact grows with
        // the size of the book.
        exec("REINDEX  contacts");
    });
    return ok;
}

// True only when exactly one row has this phone1. With no row, or with several, contact is left as
// it came. The numbers are appended to contact.phones without clearing it, so pass a fresh struct;
// id and sipuri are not filled in.
bool DataBase::checkGetIfExist(const QString &phone, CONTACT_STRUCT &contact)
{
    bool found = false;
    runTimedJobAndWait([&] {
        QSqlQuery query = exec("select * from contacts where phone1=?", {text(phone)});
        int rows = 0;
        QSqlRecord first;
        while (query.next()) {
            // The loop runs through all rows to learn their number, and keeps a copy of the first
            // because the query moves on.
            if (rows++ == 0)
                first = query.record();
        }
        if (rows > 1) {
            // Duplicates of one phone1 are dropped; the caller then stores the contact afresh.
            exec("delete from contacts where phone1=?", {text(phone)});
            return;
        }
        if (rows == 0)
            return;
        contact.to_friend = first.value("to_friend").toInt();
        contact.from_friend = first.value("from_friend").toInt();
        contact.has_phonebook = first.value("has_phonebook").toInt();
        contact.name = first.value("name").toString();
        contact.sex = char(first.value("sex").toInt());
        contact.nickName = first.value("nickName").toString();
        contact.picname = first.value("picname").toString();
        contact.address = first.value("address").toString();
        contact.zone = first.value("zone").toString();
        contact.invite_message = first.value("invite_message").toString();
        // Empty columns are skipped, so the list closes gaps: a row with only phone1 and phone3
        // gives two entries, and phone3 lands in phone2 when that list is stored again.
        for (const char *column : {"phone1", "phone2", "phone3", "phone4", "phone5"}) {
            const QString number = first.value(column).toString();
            if (!number.isEmpty())
                contact.phones.append(number);
        }
        contact.time_friend = first.value("time_friend").toString();
        contact.has_manual = char(first.value("has_manual").toInt());
        found = true;
    });
    return found;
}

// The row is found by id, not by number, so phone1 itself may change here. This update does not
// write the name column; the name only supplies the sort letter and pinyin when there is no
// nickName.
bool DataBase::updateContact(const CONTACT_STRUCT &contact)
{
    runTimedJobAndWait([&] {
        const QString display = contact.nickName.isEmpty() ? contact.name : contact.nickName;
        const QString phone1 = getPhoneNum(contact.phones, 0);
        exec("update contacts set nickName=?,phone1=?,phone2=?, phone3=?,phone4=?,phone5=?,first_char=?,pinyin=? "
             "where id=?",
             {text(contact.nickName), text(phone1), text(getPhoneNum(contact.phones, 1)),
              text(getPhoneNum(contact.phones, 2)), text(getPhoneNum(contact.phones, 3)),
              text(getPhoneNum(contact.phones, 4)), text(firstInitial(display)),
              text(getPinyin1Astr(display).toUpper()), contact.id});
        // Without a SIP number the sip_contacts row stays and its number is emptied. The number
        // match turns an empty sipuri into '?' and compares it with an empty ending, so it matches
        // nothing.
        if (!contact.sipuri.isEmpty())
            updateInsertSipContact(phone1, contact.sipuri, "", contact.name, contact.nickName, "");
        else
            exec("update sip_contacts set sipuri=? where mobile=?", {text(""), text(phone1)});
    });
    return true;
}

// Stores the profile fetched for a phone in contacts and, if it has a SIP number, in sip_contacts.
// False means the input was refused: no phone, or neither SIP number nor picture. True does not
// vouch for the statements.
bool DataBase::updateInsertSipContact(QString phone, QString sipNumber, QString picture, QString name, QString nickName,
                                      QString sexCode)
{
    if (phone.isEmpty()) {
        qWarning() << "[updateInsertSipContact] Phonenum is is empty " << phone;
        return false;
    }
    if (sipNumber.isEmpty() && picture.isEmpty())
        return false;
    runTimedJobAndWait([&] {
        QMutexLocker locker(&contacts_lock);
        const int hasSip = sipNumber.isEmpty() ? 0 : 1;
        // "G" gives 1, any other code 0. An empty code leaves the sex of an existing row alone but
        // is stored as 0 in a new row.
        const int sex = sexCode == QLatin1String("G") ? 1 : 0;
        const QVariantList anyPhone = repeated(phone, 5);
        // Counts contacts that hold the phone in any of the five columns, not just phone1. This
        // count chooses between insert, update and clearing duplicates.
        const int rows = firstValue(QString("select count(1) from contacts where") + kAnyPhone, anyPhone, 0);

        // Updates the contacts that `where` selects with the fetched profile.
        auto updateRows = [&](const QString &where, const QVariantList &whereValues) {
            QVariantList values = {text(picture), text(name), text(nickName), hasSip};
            QString sql = "update contacts set picname=?,name=?,nickName=?,has_sip=?";
            if (!sexCode.isEmpty()) {
                // The optional column has to be added before the where clause and its value before
                // whereValues, or the positional values would shift.
                sql += ",sex=?";
                values << sex;
            }
            exec(sql + "  where" + where, values + whereValues);
        };

        bool insert = rows == 0;
        if (rows == 1) {
            // The single holder may have the phone as a secondary number; it is updated just the
            // same and no second contact is created.
            updateRows(kAnyPhone, anyPhone);
        } else if (rows > 1) {
            // Duplicates of this phone1 go, except rows that carry phone-book or manual data:
            // those are what the user keeps, so they take the profile in place.
            exec("delete from contacts where phone1=? and ifnull(has_phonebook,'')<>'1' and "
                 "ifnull(has_manual,'')<>'1'",
                 {text(phone)});
            // Several holders do not mean that one has the phone as phone1. If two contacts have
            // it only as phone2, the delete removes nothing, this count is 0 and a new row is
            // inserted.
            if (firstValue("select count(1) from contacts where phone1=?", {text(phone)}, 0) > 0)
                updateRows(" phone1=? ", {text(phone)});
            else
                insert = true;
        }
        if (insert) {
            exec("insert into contacts (name,nickName,picname,phone1,first_char,pinyin,status,has_sip,sex)  "
                 "values(?,?,?,?,?,?,1,?,?)",
                 {text(name), text(nickName), text(picture), text(phone), text(sortLetter(name)),
                  text(getPinyin1Astr(name).toUpper()), hasSip, sex});
        }
        // A profile that brings only a picture leaves sip_contacts as it is.
        if (!sipNumber.isEmpty()) {
            if (hasSipContact(sipNumber, phone))
                exec("update sip_contacts set sipuri=? where mobile=?", {text(sipNumber), text(phone)});
            else
                exec("insert into sip_contacts (sipuri,mobile) values (?,?) ", {text(sipNumber), text(phone)});
        }
    });
    return true;
}

// True when either value is already in the table, not necessarily both in one row. The values are
// bound in the order of the SQL, the reverse of the parameters.
bool DataBase::hasSipContact(const QString &sipNumber, const QString &mobile)
{
    bool found = false;
    PhoneQApplication::runInMainThreadAndWait([&] {
        found = run("SELECT id FROM sip_contacts where mobile=? or sipuri=?", {text(mobile), text(sipNumber)}).next();
    });
    return found;
}

// Spaces are removed from the argument but not from the column, so a phone1 stored with spaces is
// not found. Secondary numbers are not looked at.
bool DataBase::hasCurrentContact(const QString &phone)
{
    bool found = false;
    PhoneQApplication::runInMainThreadAndWait([&] {
        found = firstValue("SELECT count(*) FROM contacts where phone1=?", {text(QString(phone).remove(' '))}, 0) > 0;
    });
    return found;
}

// The nickName goes before the name. A number without a contact is tried once more without its
// country code; a contact that is found but has no name gives an empty result and no second try.
QString DataBase::getName(const QString &number, bool retryForbidden)
{
    QString name;
    bool found = false;
    runTimedJobAndWait([&] {
        QSqlQuery query = run(firstMatchById("select name, nickName,sex from contact_with_sip_view where "),
                              firstMatchValues(number));
        if (query.next()) {
            found = true;
            const QString nickName = query.value("nickName").toString();
            name = nickName.isEmpty() ? query.value("name").toString() : nickName;
        }
    });
    const QString national = PhoneNumUtil::filterCountryCode(number);
    if (found || retryForbidden || national == number)
        return name;
    // Passing true ends the recursion after this one retry, whatever filterCountryCode would make
    // of the shorter number.
    return getName(national, true);
}

// Without a match, picture and sex keep the caller's values. first() is valid because the list
// form returns one entry per number, found or not.
bool DataBase::getHeadImageAndSex(const QString &number, QString &picture, int &sex)
{
    const HeadAndSex head = getHeadImagesAndSex({number}).first();
    if (head.found) {
        picture = head.picture;
        sex = head.sex;
    }
    return head.found;
}

// The result has the length and order of numbers, so callers can pair the two by position. An
// entry without a match keeps its default value, and a repeated number is simply looked up again.
QVector<DataBase::HeadAndSex> DataBase::getHeadImagesAndSex(const QStringList &numbers)
{
    QVector<HeadAndSex> heads(numbers.size());
    if (numbers.isEmpty())
        return heads;
    runTimedJobAndWait([&] {
        // Prepared once: a room list asks this for every member of every room.
        const QString sql = firstMatchById("select picname,sex from contact_with_sip_view where ");
        QVariantList row;
        for (int i = 0; i < numbers.size(); ++i) {
            DatabaseQueue2::instance(false)->execPrepared(sql, firstMatchValues(numbers.at(i)), &row);
            if (!row.isEmpty())
                heads[i] = {true, row.at(0).toString(), row.at(1).toInt()};
        }
    });
    return heads;
}

namespace {

// The store as a head index read from it saw it: any row written since changes the count. Main
// thread.
QString headStoreStamp()
{
    // Asked for every head a level shows: a kept statement.
    QVariantList changes;
    // total_changes() counts the rows changed through this connection since it was opened, in any
    // table. A write outside the contacts therefore also outdates an index, which costs a new read
    // but never hides a change made here.
    DatabaseQueue2::instance(false)->execPrepared(QStringLiteral("select total_changes()"), {}, &changes);
    const QString connection = DatabaseQueue2::instance(false)->connectionName();
    // The counter starts again with each connection, so connection name and database name are part
    // of the stamp. Otherwise equal counts from two databases would look like the same state.
    return QStringLiteral("%1|%2|%3")
        .arg(connection, QSqlDatabase::database(connection, false).databaseName(),
             changes.isEmpty() ? QStringLiteral("?") : changes.at(0).toString());
}

// The order of the number match's own pass over the view.
const QString kHeadIndexColumns
    = QStringLiteral("select picname, sex, phone1, phone2, phone3, phone4, phone5, sipuri from contact_with_sip_view");
// Must equal the number of columns selected above: it sizes the arrays that addHead reads by
// position.
const int kHeadIndexColumnCount = 8;

// One row of kHeadIndexColumns.
void addHead(NumberHeadIndex &index, const QVariant *columns)
{
    // Columns 2 to 7 are the five phones and the SIP number, in the order in which the number
    // match tests them; 0 and 1 are picture and sex.
    index.add({columns[2].toString(), columns[3].toString(), columns[4].toString(), columns[5].toString(),
               columns[6].toString(), columns[7].toString()},
              {true, columns[0].toString(), columns[1].toInt()});
}

} // namespace

std::shared_ptr<NumberHeadIndex> DataBase::readHeadIndex()
{
    auto index = std::make_shared<NumberHeadIndex>();
    runTimedJobAndWait([&] {
        // The stamp is taken before the rows. A write that came in between would leave the index
        // with an old stamp, so it would be read again instead of passing for current.
        index->stamp = headStoreStamp();
        // Read forward only.
        QSqlQuery query = DatabaseQueue2::instance(false)->execPreparedQuery(kHeadIndexColumns, {});
        while (query.next()) {
            QVariant columns[kHeadIndexColumnCount];
            for (int c = 0; c < kHeadIndexColumnCount; ++c)
                columns[c] = query.value(c);
            addHead(*index, columns);
        }
        // Ends the read at once, so the statement does not stay active until the query object
        // goes.
        query.finish();
    });
    return index;
}

// Like readHeadIndex, but the rows are read through the reader from the database file. The
// callback shares ownership of the index, so it outlives this call. done receives the filled index
// with the last part, or a null pointer when that part reports failure.
bool DataBase::readHeadIndexAside(StoreReader &reader, std::function<bool()> wanted,
                                  std::function<void(std::shared_ptr<NumberHeadIndex>)> done)
{
    auto index = std::make_shared<NumberHeadIndex>();
    QString file;
    runTimedJobAndWait([&] {
        // Stamp and file path are fetched in one job, before reading starts, so they describe the
        // same open database.
        index->stamp = headStoreStamp();
        file = DatabaseQueue2::instance(false)->filePath();
    });
    // No page first: the rows go into the index on the reader's thread, part by part.
    return reader.read(file, kHeadIndexColumns, {}, std::numeric_limits<int>::max(), std::move(wanted),
                       [index, done = std::move(done)](StoreReader::Rows &&rows) {
                           // The count is checked because columns has a fixed size and addHead
                           // reads all eight entries.
                           if (rows.ok && rows.header.count() == kHeadIndexColumnCount) {
                               QVariant columns[kHeadIndexColumnCount];
                               for (int row = 0; row < rows.values.rowCount(); ++row) {
                                   for (int c = 0; c < kHeadIndexColumnCount; ++c)
                                       columns[c] = rows.values.value(row, c);
                                   addHead(*index, columns);
                               }
                           }
                           // Rows come in several parts, and done must not see the index before
                           // the last one has been added.
                           if (rows.complete)
                               done(rows.ok ? index : nullptr);
                       });
}

bool DataBase::headIndexIsCurrent(const NumberHeadIndex &index)
{
    bool current = false;
    PhoneQApplication::runInMainThreadAndWait([&] { current = index.stamp == headStoreStamp(); });
    return current;
}

// The bytes are the picname text in UTF-8, not the picture's own data; they are empty when no
// contact matches.
QByteArray DataBase::getHeadByphoneNum(const QString &number)
{
    QByteArray picture;
    PhoneQApplication::runInMainThreadAndWait([&] {
        picture = firstValue(firstMatchById("select picname from contact_with_sip_view where "),
                             firstMatchValues(number), QString())
                      .toUtf8();
    });
    return picture;
}

// Unlike the lookups through firstMatchById, this one sets no order and no candidate filter: with
// several matching contacts, the row the database returns first decides.
QString DataBase::getSipNumber(const QString &number)
{
    QString sip;
    PhoneQApplication::runInMainThreadAndWait([&] {
        sip = firstValue(numberMatch("select sipuri from contact_with_sip_view where "), numberMatchValues(number),
                         QString());
    });
    return sip;
}

bool DataBase::isContact(const QString &number)
{
    bool contact = false;
    PhoneQApplication::runInMainThreadAndWait([&] {
        contact = firstValue(numberMatch("select count(*) from contact_with_sip_view where "),
                             numberMatchValues(number), false);
    });
    return contact;
}

QString DataBase::getPhone(const QString &name)
{
    QString phone;
    PhoneQApplication::runInMainThreadAndWait([&] {
        // The name is looked for as typed: its own "%" and "_" are no wildcards.
        QString literal = name;
        // The backslash has to be doubled first; done last, it would also double the ones just put
        // before "%" and "_". "5%_a" becomes "5\%\_a". An empty name gives "%%", which matches any
        // contact whose name or nickName is not NULL.
        literal.replace('\\', "\\\\").replace('%', "\\%").replace('_', "\\_");
        const QString pattern = "%" + literal + "%";
        QSqlQuery query = run("select sipuri , phone1 , phone2,phone3 phone4,phone5  from contact_with_sip_view "
                              "where name like ? escape '\\' or nickName like ? escape '\\' ",
                              {pattern, pattern});
        if (query.next()) {
            // Columns are read by position: 1 is phone1, and 0, the SIP number, stands in when
            // phone1 is empty. Only the first matching row is used.
            phone = query.value(1).toString();
            if (phone.isEmpty())
                phone = query.value(0).toString();
        }
    });
    return phone;
}

bool DataBase::isLocalPhone(const QString &phone, const QString &areaCode)
{
    // A number that is not 11 characters long counts as local without a query. For the others the
    // first seven characters pick the area: "12345678901" is looked up as "1234567".
    if (phone.size() != 11)
        return true;
    bool local = false;
    PhoneQApplication::runInMainThreadAndWait([&] {
        local
            = run("SELECT * FROM MobileInfo where MobileNum=? and AreaCode=?", {phone.left(7), text(areaCode)}).next();
    });
    return local;
}

QStringList DataBase::getPersonal(const QString &sql, const QVariantList &values)
{
    // The result is a plain list whose positions are these 24 columns, phone1 being at index 5.
    // Inserting or moving a name shifts the values for whoever reads by position.
    static const char *const columns[] = {"id",
                                          "name",
                                          "sex",
                                          "nickName",
                                          "picname",
                                          "phone1",
                                          "phone2",
                                          "address",
                                          "zone",
                                          "has_sip",
                                          "phone3",
                                          "phone4",
                                          "phone5",
                                          "first_char",
                                          "pinyin",
                                          "has_phonebook",
                                          "from_friend",
                                          "to_friend",
                                          "invite_message",
                                          "time_friend",
                                          "mobile",
                                          "sipuri",
                                          "has_manual",
                                          "has_acquaintance"};
    QStringList personal;
    runTimedJobAndWait([&] {
        qDebug() << "sqlStr=" << sql;
        QSqlQuery query = exec(sql, values);
        // No row gives an empty list, not 24 empty strings, so check the size before indexing.
        // Rows after the first are ignored.
        if (!query.next())
            return;
        const QSqlRecord row = query.record();
        for (const char *column : columns) {
            // A column the given SQL does not select becomes an empty string, which keeps the
            // later positions in place.
            const int index = row.indexOf(column);
            personal << (index < 0 ? QString("") : row.value(index).toString());
        }
    });
    return personal;
}

// Keyed by name, so of several contacts with one name only the last one read remains.
QMap<QString, QString> DataBase::getAllContacts()
{
    QMap<QString, QString> contacts;
    runTimedJobAndWait([&] {
        QSqlQuery query = exec("select * from contacts ");
        while (query.next()) {
            QStringList numbers;
            for (const char *column : {"phone1", "phone2", "phone3", "phone4", "phone5"}) {
                const QString number = query.value(column).toString();
                if (!number.isEmpty())
                    numbers << number;
            }
            // Spaces go from inside the numbers too: "12 34" and "56" become "1234,56".
            const QString joined = numbers.join(',').remove(' ');
            if (!joined.isEmpty())
                contacts.insert(query.value("name").toString(), joined);
        }
    });
    return contacts;
}

QMap<QString, ContactInfo> DataBase::getContacts()
{
    QMap<QString, ContactInfo> contacts;
    runTimedJobAndWait([&] {
        QSqlQuery query = exec("select name,phone1,picname,nickName,sipuri from contact_with_sip_view ");
        while (query.next()) {
            const QString phone1 = query.value("phone1").toString();
            // A contact without phone1 is listed under its SIP number, and info.phone then holds
            // that number. A later row with the same key replaces the earlier one.
            const QString key = phone1.isEmpty() ? query.value("sipuri").toString() : phone1;
            if (key.isEmpty())
                continue;
            ContactInfo info;
            info.headImage = query.value("picname").toString();
            info.name = query.value("name").toString();
            info.remark = query.value("nickName").toString();
            info.phone = key;
            contacts.insert(key, info);
        }
    });
    return contacts;
}

bool DataBase::insertCorporate(const QString &name, const QString &phone, const QString &address)
{
    postTimedJob([name, phone, address] {
        // The values follow the column list, which starts with the address, not the order of the
        // parameters.
        exec("insert into corporate_book (sms_address, name, phone) values (?,?,?)",
             {text(address), text(name), text(phone)});
    });
    return true;
}

QString DataBase::getCorporateName(const QString &number)
{
    QString name;
    runTimedJobAndWait([&] {
        name = firstValue("select name from corporate_book where  sms_address=? or phone=?",
                          {text(number), text(number)}, QString());
    });
    return name;
}

// Gives the position of a letter's first contact in a list sorted by first_char with the empty
// ones in front, or -1 when the letter has none. With first_char values "", "A", "A", "B", the
// letter "B" gives 3.
int DataBase::getIndexIncontact(char letter, int kind)
{
    QString filter;
    // The filter ends in "and" so that it can stand before the letter condition. Any kind other
    // than 0 and 1 leaves it empty and counts all contacts.
    if (kind == 1)
        filter = "has_phonebook == 1 and ";
    else if (kind == 0)
        filter = "has_sip == 1 and ";
    int index = -1;
    runTimedJobAndWait([&] {
        const QVariantList value = {QString(QLatin1Char(letter))};
        if (firstValue("select count(*) from contacts where  " + filter + "first_char = ?", value, 0) <= 0)
            return;
        // The parentheses are needed because "and" binds tighter than "or": without them, empty
        // letters would be counted regardless of the filter.
        QSqlQuery before = exec("select count(*) from contacts where " + filter
                                    + "(first_char < ? or first_char=='' or first_char is null)",
                                value);
        if (before.lastError().type() != QSqlError::NoError) {
            qWarning() << "sqlquery is error";
            return;
        }
        if (before.next())
            index = before.value(0).toInt();
    });
    return index;
}
