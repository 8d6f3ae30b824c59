// Contacts, their SIP numbers, the number match, sort letters and the company book.

#include "DatabaseTestSupport.h"

#include "database/NumberHeadIndex.h"

#include <QThread>

#include <atomic>

using namespace dbtest;

namespace {

// Fills in the name and numbers only. The other fields keep their defaults, which insertContact()
// takes as "not given" when it merges into a stored contact.
CONTACT_STRUCT contact(const QString &name, const QStringList &phones)
{
    CONTACT_STRUCT c;
    c.name = name;
    c.phones = phones;
    return c;
}

// A contacts row written directly, as older releases or the phone-book import left them.
void storeRow(const QString &name, const QString &phone1, const QString &phone2 = "", int hasPhonebook = 0,
              int hasManual = 0)
{
    // Writing past insertContact() allows several rows with the same phone1. The fixed nickname
    // and picture show later whether a row was kept, cleared or replaced.
    QVERIFY(DataBase::execSql("insert into contacts (name,phone1,phone2,nickName,picname,has_phonebook,has_manual,"
                              "first_char) values (?,?,?,'nick','pic.png',?,?,'A')",
                              {name, phone1, phone2, QString::number(hasPhonebook), QString::number(hasManual)}));
}

// A column name cannot be bound as a value, so it is put into the SQL text; the number is bound.
QVariant column(const QString &name, const QString &phone1)
{
    return scalar(QString("select %1 from contacts where phone1=?").arg(name), {phone1});
}

} // namespace

// The DataBase functions are static and share one store, so each test that touches it calls
// freshUser() first and then finds only the contacts it stored itself. Many results are checked
// with plain SQL, so that the check does not rest on the lookups under test.
class TestContactStore : public QObject
{
    Q_OBJECT

private slots:
    // A stored number matches when it ends the number asked for and occurs in it just once. If
    // nothing matches, one retry is made without the leading "+86" or "086".
    void numberMatch()
    {
        freshUser();
        CONTACT_STRUCT c = contact("Alice", {"13800000001", "13800000002"});
        // The nickname wins over the name, so the lookups below return "Al" and not "Alice".
        c.nickName = "Al";
        QVERIFY(DataBase::insertContact(c));
        QVERIFY(DataBase::insertContact(contact("Repeat", {"86"})));
        QVERIFY(DataBase::insertContact(contact("At", {"86@"})));

        // Suffix match: a stored phone2 with "+86" in front is found at once.
        QCOMPARE(DataBase::getName("+8613800000002"), QString("Al"));
        QCOMPARE(DataBase::getName("13800000002"), QString("Al"));
        QVERIFY(DataBase::isContact("+8613800000001"));
        // The match works in one direction only: 3800000001 is shorter than the stored
        // 13800000001, so the stored number cannot be its ending.
        QVERIFY(!DataBase::isContact("3800000001"));
        // "86" occurs twice in "08686", so only the retry without "086" finds it; one retry only.
        QCOMPARE(DataBase::getName("08686"), QString("Repeat"));
        // With true as the second argument the retry is left out, and the double "86" means no
        // match.
        QCOMPARE(DataBase::getName("08686", true), QString());
        // The one retry leaves "+8686", which still holds "86" twice. A second would leave "86"
        // and find the contact.
        QCOMPARE(DataBase::getName("+86+8686"), QString());
        // A number with an at sign keeps its "+86": no retry can find "86@" once at its end.
        QCOMPARE(DataBase::getName("+86@86@"), QString());
        // "86@" occurs once here, at the end, so the first try finds it and no prefix has to be
        // removed.
        QCOMPARE(DataBase::getName("+8686@"), QString("At"));
        // Of several contacts ending the number the first stored is the one, by any of its numbers
        // or its SIP number.
        QVERIFY(DataBase::execSql("insert into contacts (name, phone3) values ('First', '99000')"));
        QVERIFY(DataBase::execSql("insert into contacts (name, phone1) values ('Second', '9000')"));
        // 199000 ends with 99000 and also with 9000. The contact stored first wins, although its
        // match is only in phone3.
        QCOMPARE(DataBase::getName("199000"), QString("First"));
        // 9000 is too short to end with 99000, so only the second contact is left.
        QCOMPARE(DataBase::getName("9000"), QString("Second"));
        QVERIFY(DataBase::execSql("insert into contacts (name, phone1) values ('Sip', '70001')"));
        QVERIFY(DataBase::execSql("insert into sip_contacts (mobile, sipuri) values ('70001', '8123')"));
        // The SIP number 8123 ends the number asked for, and its mobile 70001 leads to the
        // contact.
        QCOMPARE(DataBase::getName("+868123"), QString("Sip"));
        QCOMPARE(QString::fromUtf8(DataBase::getHeadByphoneNum("8123")), QString());
    }

    void emptyAndHostileNumbers()
    {
        freshUser();
        // Any text ends with the empty text, so a row with an empty number would match every call
        // if it were not excluded. The next row does the same for NULL.
        QVERIFY(DataBase::execSql("insert into contacts (name, phone1) values ('nobody', '')"));
        QVERIFY(DataBase::execSql("insert into contacts (name) values ('null numbers')"));
        QVERIFY(DataBase::insertContact(contact("Keep", {"555"})));
        // A lone "?" is the place marker in SQL and must be treated here as an ordinary character.
        for (const QString &number : {QString(), QString(""), QString("?"), QString("123")}) {
            QCOMPARE(DataBase::getName(number), QString());
            QVERIFY(!DataBase::isContact(number));
            QVERIFY(DataBase::getHeadByphoneNum(number).isEmpty());
        }
        for (const QString &value : hostileTexts()) {
            // Looked up before it is stored, each text has to give nothing, so earlier texts must
            // not match it either. Afterwards it has to come back unchanged.
            QCOMPARE(DataBase::getName(value), QString());
            QVERIFY(DataBase::insertContact(contact(value, {value})));
            QCOMPARE(DataBase::getName(value), value);
        }
        // The three contacts above plus one for each text: no text was merged into another row,
        // and none altered the table.
        QCOMPARE(count("contacts"), 3 + hostileTexts().size());
        QCOMPARE(column("name", "555").toString(), QString("Keep"));
    }

    void insertNewContact()
    {
        freshUser();
        QVERIFY(DataBase::insertContact(contact(QString::fromUtf8("张三"), {"100"})));
        QVERIFY(DataBase::insertContact(contact("alice", {"101"})));
        QVERIFY(DataBase::insertContact(contact("7eleven", {"102"})));
        QVERIFY(DataBase::insertContact(contact("", {"103"})));
        QCOMPARE(column("first_char", "100").toString(), QString("Z"));
        // A Chinese name is reduced to the initials of its pinyin, so 张三 gives ZS; a Latin name is
        // kept whole in capitals, as with ALICE below.
        QCOMPARE(column("pinyin", "100").toString(), QString("ZS"));
        QCOMPARE(column("first_char", "101").toString(), QString("A"));
        QCOMPARE(column("pinyin", "101").toString(), QString("ALICE"));
        // A name that begins with a digit is filed under "^".
        QCOMPARE(column("first_char", "102").toString(), QString("^"));
        QCOMPARE(column("status", "102").toInt(), 0);
        // An empty name is stored as the number, filed under "^".
        QCOMPARE(column("name", "103").toString(), QString("103"));
        QCOMPARE(column("pinyin", "103").toString(), QString("103"));
        QCOMPARE(column("first_char", "103").toString(), QString("^"));

        // Five number columns: a sixth and seventh number are not kept.
        QVERIFY(DataBase::insertContact(contact("many", {"300", "301", "302", "303", "304", "305", "306"})));
        // The numbers fill phone1 to phone5 in order, so 300 goes to phone1 and 304 is the last
        // one kept.
        QCOMPARE(column("phone5", "300").toString(), QString("304"));
        for (const QString &dropped : QStringList {"305", "306"})
            QCOMPARE(scalar("select count(*) from contacts where ? in (phone1,phone2,phone3,phone4,phone5)", {dropped})
                         .toInt(),
                     0);
    }

    void mergeIntoStoredContact()
    {
        freshUser();
        CONTACT_STRUCT first = contact("Bob", {"200", "201", "202"});
        first.nickName = "Bobby";
        first.from_friend = 1;
        first.to_friend = 0;
        first.sex = 1;
        first.time_friend = "2026-01-02 03:04:05";
        QVERIFY(DataBase::insertContact(first));

        // phone1 decides which stored contact is meant. The empty name and the friend fields left
        // at their defaults must not overwrite what is stored; only the phone-book flag is new.
        CONTACT_STRUCT again = contact("", {"200"});
        again.has_phonebook = 1;
        QVERIFY(DataBase::insertContact(again));
        QCOMPARE(count("contacts"), 1);
        QCOMPARE(column("name", "200").toString(), QString("Bob"));
        QCOMPARE(column("nickName", "200").toString(), QString("Bobby"));
        // A record with a single number leaves the other stored numbers alone.
        QCOMPARE(column("phone2", "200").toString(), QString("201"));
        QCOMPARE(column("phone3", "200").toString(), QString("202"));
        QCOMPARE(column("from_friend", "200").toInt(), 1);
        QCOMPARE(column("to_friend", "200").toInt(), 0);
        QCOMPARE(column("sex", "200").toInt(), 1);
        QCOMPARE(column("has_phonebook", "200").toInt(), 1);
        QCOMPARE(column("time_friend", "200").toString(), QString("2026-01-02 03:04:05"));

        // Two numbers replace the stored list; a stored phone-book flag survives a record without it.
        CONTACT_STRUCT renumbered = contact("Robert", {"200", "299"});
        QVERIFY(DataBase::insertContact(renumbered));
        QCOMPARE(column("name", "200").toString(), QString("Robert"));
        QCOMPARE(column("phone2", "200").toString(), QString("299"));
        // The new list is shorter than the stored one, so 202 is cleared and does not remain
        // behind 299.
        QCOMPARE(column("phone3", "200").toString(), QString(""));
        QCOMPARE(column("has_phonebook", "200").toInt(), 1);

        CONTACT_STRUCT filled;
        QVERIFY(DataBase::checkGetIfExist("200", filled));
        // The empty number columns are left out of the list, so it has two entries and not five.
        QCOMPARE(filled.phones, (QList<QString> {"200", "299"}));
        QCOMPARE(filled.nickName, QString("Bobby"));
        QCOMPARE(int(filled.from_friend), 1);
    }

    // With exactly one stored row for a number insertContact() merges; with two it removes both
    // and their SIP link and stores the record as new. The nickname is therefore empty and no
    // longer the "nick" that storeRow() wrote.
    void duplicatePhone1IsReplaced()
    {
        freshUser();
        storeRow("one", "300");
        storeRow("two", "300");
        QVERIFY(DataBase::execSql("insert into sip_contacts (mobile, sipuri) values ('300', '9300')"));
        QVERIFY(DataBase::insertContact(contact("three", {"300"})));
        QCOMPARE(count("contacts"), 1);
        QCOMPARE(column("name", "300").toString(), QString("three"));
        QCOMPARE(column("nickName", "300").toString(), QString(""));
        QCOMPARE(count("sip_contacts"), 0);
    }

    void sipLinkClearsPictureAndNickname()
    {
        freshUser();
        CONTACT_STRUCT c = contact("Carol", {"400"});
        c.nickName = "Caz";
        c.picname = "/pics/carol.png";
        QVERIFY(DataBase::insertContact(c));

        CONTACT_STRUCT linked = contact("Carol", {"400"});
        // A SIP number in the record changes the merge: has_sip is set and the stored picture and
        // nickname are emptied, while without it a stored nickname is kept.
        linked.sipuri = "8400";
        QVERIFY(DataBase::insertContact(linked));
        QCOMPARE(count("contacts"), 1);
        QCOMPARE(column("has_sip", "400").toInt(), 1);
        QCOMPARE(column("picname", "400").toString(), QString(""));
        QCOMPARE(column("nickName", "400").toString(), QString(""));
        QCOMPARE(scalar("select sipuri from sip_contacts where mobile='400'").toString(), QString("8400"));
        QCOMPARE(DataBase::getSipNumber("+86400"), QString("8400"));
        // The SIP number itself identifies the contact too.
        QCOMPARE(DataBase::getName("8400"), QString("Carol"));

        // The same SIP number under another mobile changes neither row.
        QVERIFY(DataBase::updateInsertSipContact("401", "8400", "", "Other", "", ""));
        // The call for mobile 401 reported success, yet 8400 still belongs to 400 and no second
        // link was added.
        QCOMPARE(scalar("select mobile from sip_contacts where sipuri='8400'").toString(), QString("400"));
        QCOMPARE(count("sip_contacts"), 1);
    }

    void insertFromWorkerThread()
    {
        freshUser();
        // Atomic: QThread's own hand-over at its end is invisible to ThreadSanitizer.
        std::atomic<bool> ok {false};
        QThread *worker = QThread::create([&ok] {
            CONTACT_STRUCT c = contact("Dan", {"500"});
            c.sipuri = "8500";
            ok = DataBase::insertContact(c);
        });
        worker->start();
        // The waiting macro keeps this thread's event loop running, so anything the worker hands
        // over to this thread can be carried out. A plain wait() would block the loop.
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 10000);
        // A QThread must have finished before it is destroyed, which the check above has
        // established.
        delete worker;
        QVERIFY(ok);
        QCOMPARE(column("has_sip", "500").toInt(), 1);
    }

    void sipUpsertKeepsUserData()
    {
        freshUser();
        QVERIFY(!DataBase::updateInsertSipContact("", "1", "", "n", "", ""));
        // This call has neither a SIP number nor a picture and is refused. The calls below that
        // succeed without a SIP number do carry a picture.
        QVERIFY(!DataBase::updateInsertSipContact("600", "", "", "n", "", ""));
        QCOMPARE(count("contacts"), 0);

        // A new phone gets a hidden row (status 1) with the fetched profile.
        QVERIFY(DataBase::updateInsertSipContact("600", "", "/p.png", QString::fromUtf8("陈"), "", "G"));
        QCOMPARE(column("status", "600").toInt(), 1);
        QCOMPARE(column("first_char", "600").toString(), QString("C"));
        // The "G" passed as the last argument is stored as sex 1.
        QCOMPARE(column("sex", "600").toInt(), 1);
        // No SIP number was given, so the new row is not marked as a SIP contact.
        QCOMPARE(column("has_sip", "600").toInt(), 0);

        // Duplicates: rows without phone-book or manual data go; those with it take the profile.
        storeRow("book", "700", "", 1, 0);
        storeRow("hand", "700", "", 0, 1);
        storeRow("plain", "700");
        // This row holds 700 only as its second number. It does not count as a duplicate and must
        // come through unchanged.
        storeRow("other", "799", "700");
        QVERIFY(DataBase::updateInsertSipContact("700", "8700", "/new.png", "Fetched", "F", "G"));
        // Of the three rows with phone1 700, "book" and "hand" stay because of their flags and
        // "plain" is deleted.
        QCOMPARE(scalar("select count(*) from contacts where phone1='700'").toInt(), 2);
        QCOMPARE(scalar("select count(*) from contacts where phone1='700' and picname='/new.png' and "
                        "name='Fetched' and has_sip=1 and sex=1")
                     .toInt(),
                 2);
        QCOMPARE(column("name", "799").toString(), QString("other"));
        QCOMPARE(scalar("select sipuri from sip_contacts where mobile='700'").toString(), QString("8700"));

        // Without any row worth keeping, the duplicates are replaced by one new row.
        storeRow("x", "800");
        storeRow("y", "800");
        QVERIFY(DataBase::updateInsertSipContact("800", "", "/z.png", "Zed", "", ""));
        QCOMPARE(scalar("select count(*) from contacts where phone1='800'").toInt(), 1);
        QCOMPARE(column("name", "800").toString(), QString("Zed"));
        // The replacement row is hidden, like the one made for an unknown phone, although the two
        // rows it replaces were stored without a status.
        QCOMPARE(column("status", "800").toInt(), 1);
    }

    void updateContact()
    {
        freshUser();
        QVERIFY(DataBase::insertContact(contact("Eve", {"900"})));
        QVERIFY(DataBase::execSql("insert into sip_contacts (mobile, sipuri) values ('900', '8900')"));
        CONTACT_STRUCT c = contact("Eve", {"900", "901"});
        // updateContact() needs the id of the stored row, so it is read back first.
        c.id = scalar("select id from contacts where phone1='900'").toInt();
        c.nickName = "1st";
        QVERIFY(DataBase::updateContact(c));
        // The nickname decides the sort data, not the name Eve. Here the digit itself is stored,
        // whereas insertContact() files such a name under "^".
        QCOMPARE(column("first_char", "900").toString(), QString("1"));
        QCOMPARE(column("pinyin", "900").toString(), QString("1ST"));
        QCOMPARE(column("phone2", "900").toString(), QString("901"));
        // The record carries no SIP number, so the stored 8900 does not survive the update.
        QCOMPARE(scalar("select sipuri from sip_contacts where mobile='900'").toString(), QString(""));
    }

    void headImages()
    {
        freshUser();
        const QString path = QString::fromUtf8("/home/用户/头像.png");
        QVERIFY(DataBase::updateInsertSipContact("1000", "", path, "Pic", "", "G"));
        // The path comes back as UTF-8 bytes, so it has to be decoded before it is compared.
        QCOMPARE(QString::fromUtf8(DataBase::getHeadByphoneNum("+861000")), path);
        QString picture;
        // Starts at a value other than the expected 1, so the result must have come from the
        // store.
        int sex = -1;
        QVERIFY(DataBase::getHeadImageAndSex("1000", picture, sex));
        QCOMPARE(picture, path);
        QCOMPARE(sex, 1);
        picture = "unchanged";
        // A miss returns false and leaves the caller's picture as it was.
        QVERIFY(!DataBase::getHeadImageAndSex("2000", picture, sex));
        QCOMPARE(picture, QString("unchanged"));
    }

    // The index the directory reads a level's heads from answers each number as the store's own
    // match does: endings found once, repeats, overlaps, later numbers and SIP numbers, the first
    // of two matching contacts, empty and odd texts; a number with a NUL is left to the store.
    void headIndexAnswersAsTheStore()
    {
        freshUser();
        // phone1 is a QVariant so that SQL NULL can be stored as well as an empty text.
        const auto store = [](const QVariant &phone1, const QString &phone2, const QString &phone5,
                              const QString &picture, int sex) {
            QVERIFY(DataBase::execSql("insert into contacts (name, phone1, phone2, phone5, picname, sex) "
                                      "values ('x', ?, ?, ?, ?, ?)",
                                      {phone1, phone2, phone5, picture, sex}));
        };
        store("13800000001", "", "", "mobile.png", 1);
        store("86", "", "", "repeat.png", 0);
        store("", "13900000002", "", "second.png", 1);
        // Occurrences are counted without overlap: "aaa" holds "aa" once and ends with it, while
        // "aaaa" holds it twice and so finds nothing.
        store("aa", "", "", "overlap.png", 1);
        store("5001", "", "", "first.png", 0);
        store("x", "5001", "", "later.png", 1);
        // This row also ends 15001, but 5001 was stored earlier and wins there. For 9001 and
        // 3800000001 it is the one that matches.
        store("001", "", "", "ending.png", 0);
        store(QVariant(), "", "77", "fifth.png", 1);
        // If the stored text were cut off at its NUL it would become "a" and match "xa", which has
        // to find nothing.
        store(QString("a") + QChar(0) + "b", "", "", "nul.png", 0);
        QVERIFY(DataBase::updateInsertSipContact("2000", "8002000", "sip.png", "Pic", "", "G"));
        for (const QString &text : hostileTexts())
            store(text, "", "", "hostile.png", 0);

        // The index is built from the rows present now, so all the contacts have to be stored
        // before it is read.
        const std::shared_ptr<NumberHeadIndex> index = DataBase::readHeadIndex();
        // "08686" has no picture here, although getName() would find a contact for it: these
        // lookups make no retry without the prefix.
        const QList<QPair<QString, QString>> expected {{"+8613800000001", "mobile.png"},
                                                       {"3800000001", "ending.png"},
                                                       {"86", "repeat.png"},
                                                       {"08686", ""},
                                                       {"+8613900000002", "second.png"},
                                                       {"aaa", "overlap.png"},
                                                       {"aaaa", ""},
                                                       {"15001", "first.png"},
                                                       {"9001", "ending.png"},
                                                       {"177", "fifth.png"},
                                                       {"+868002000", "sip.png"},
                                                       {"2000", "sip.png"},
                                                       {"", ""},
                                                       {"?", ""},
                                                       {"xa", ""},
                                                       {"it's", "hostile.png"}};
        QStringList numbers {QString("xa") + QChar(0) + "b", QString("86") + QChar(0) + "86"};
        for (const auto &number : expected)
            numbers << number.first;
        // Each odd text is asked for as stored, with a prefix in front, and without its first
        // character, which makes it too short to end with the stored text.
        for (const QString &text : hostileTexts())
            numbers << text << "+86" + text << text.mid(1);
        for (const QString &number : qAsConst(numbers)) {
            const DataBase::HeadAndSex fromStore = DataBase::getHeadImagesAndSex({number}).first();
            DataBase::HeadAndSex fromIndex;
            // False means that the index cannot answer, not that there is no contact. It is
            // allowed only for a number with a NUL, which the store has to answer.
            if (!index->find(number, fromIndex)) {
                QVERIFY2(number.contains(QChar(0)), qPrintable(number));
                continue;
            }
            QVERIFY2(fromIndex.found == fromStore.found && fromIndex.picture == fromStore.picture
                         && fromIndex.sex == fromStore.sex,
                     qPrintable(number.left(40)));
        }
        // The loop above only shows that index and store agree; this one ties the answers to the
        // pictures written down in expected.
        for (const auto &number : expected) {
            DataBase::HeadAndSex head;
            // find() returns true even where no contact matches; the picture is then empty.
            QVERIFY(index->find(number.first, head));
            QCOMPARE(head.picture, number.second);
        }

        // Any row written since makes it stale.
        QVERIFY(DataBase::headIndexIsCurrent(*index));
        store("900", "", "", "new.png", 0);
        QVERIFY(!DataBase::headIndexIsCurrent(*index));
    }

    void sortLetters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("letter");
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << "^";
        // The name decides the letter although an account is given, since the account counts only
        // when name and remark are both empty.
        QTest::newRow("li") << QString::fromUtf8("李") << ""
                            << "x"
                            << "L";
        QTest::newRow("remark first") << "bob" << QString::fromUtf8("中") << "x"
                                      << "Z";
        // The account's first character is used only if it is already a capital: "bob" goes to
        // "^", while "Bob" in the next row gives "B".
        QTest::newRow("lower-case account") << ""
                                            << ""
                                            << "bob"
                                            << "^";
        QTest::newRow("upper-case account") << ""
                                            << ""
                                            << "Bob"
                                            << "B";
        QTest::newRow("digit") << "9lives"
                               << ""
                               << "x"
                               << "^";
        // "ß" has no single capital from A to Z, so it is filed under "^".
        QTest::newRow("sharp s") << QString::fromUtf8("ß") << ""
                                 << "x"
                                 << "^";
    }

    void sortLetters()
    {
        QFETCH(QString, name);
        QFETCH(QString, remark);
        QFETCH(QString, account);
        QTEST(DataBase::toFirstChar(name, remark, account), "letter");
    }

    void indexByLetter()
    {
        freshUser();
        QVERIFY(DataBase::insertContact(contact("7up", {"1"})));
        // -1 means that no contact is filed under the letter.
        QCOMPARE(DataBase::getIndexIncontact('A', 2), -1);
        QVERIFY(DataBase::insertContact(contact("Ann", {"2"})));
        QVERIFY(DataBase::insertContact(contact("Amy", {"3"})));
        QVERIFY(DataBase::insertContact(contact("Ben", {"4"})));
        // The result is the position of the letter's first contact in the sorted list. Ann and Amy
        // take 0 and 1, Ben is 2, and "7up" under "^" comes after the letters at 3.
        QCOMPARE(DataBase::getIndexIncontact('A', 2), 0);
        QCOMPARE(DataBase::getIndexIncontact('B', 2), 2);
        QCOMPARE(DataBase::getIndexIncontact('^', 2), 3);
        QVERIFY(DataBase::execSql("update contacts set first_char='' where phone1='1'"));
        // An empty letter sorts before "A" and still counts, so "7up" moves to the front and
        // pushes the first A from 0 to 1.
        QCOMPARE(DataBase::getIndexIncontact('A', 2), 1);
        // Kind 1 counts phone-book contacts only.
        QCOMPARE(DataBase::getIndexIncontact('B', 1), -1);
        QVERIFY(DataBase::execSql("update contacts set has_phonebook=1 where phone1 in ('2','4')"));
        // Only Ann and Ben are now phone-book contacts, so Ben is at 1 and not at 2 or 3.
        QCOMPARE(DataBase::getIndexIncontact('B', 1), 1);
        // Kind 0 gives -1 even though contacts are filed under A.
        QCOMPARE(DataBase::getIndexIncontact('A', 0), -1);
    }

    // A name is looked up as typed: "%" and "_" in it match only themselves.
    void nameLookupIsLiteral_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        // As a pattern, "50%" would also match "50 off", which is stored earlier under 403.
        QTest::newRow("percent") << "50%" << "404";
        QTest::newRow("underscore") << "a_b" << "402";
        // The name is the three characters k\s, found inside back\slash; the backslash must not
        // act as an escape.
        QTest::newRow("backslash") << "k\\s" << "405";
        // Part of a name is enough. Both "50 off" and "50% off" contain it, and the one stored
        // first is returned.
        QTest::newRow("plain part") << "off" << "403";
    }

    void nameLookupIsLiteral()
    {
        QFETCH(QString, name);
        freshUser();
        // The near misses first, so that a wildcard would find them before the right one.
        for (const auto &[contactName, phone] : {std::pair {"axb", "401"}, {"a_b", "402"}, {"50 off", "403"},
                                                 {"50% off", "404"}, {"back\\slash", "405"}})
            QVERIFY(DataBase::insertContact(contact(contactName, {phone})));
        QTEST(DataBase::getPhone(name), "phone");
    }

    void listsAndLookups()
    {
        freshUser();
        QVERIFY(DataBase::insertContact(contact("Fay", {"13 5", "136"})));
        QVERIFY(DataBase::insertContact(contact("Gus", {"137"})));
        QVERIFY(DataBase::execSql("insert into contacts (name) values ('None')"));
        QVERIFY(DataBase::execSql("insert into sip_contacts (mobile, sipuri) values ('137', '8137')"));
        const QMap<QString, QString> all = DataBase::getAllContacts();
        // Three contacts are stored, but the one without a number is left out.
        QCOMPARE(all.size(), 2);
        // The numbers are joined with a comma and lose their spaces, while getPhone() below
        // returns the first number as it was stored, space included.
        QCOMPARE(all.value("Fay"), QString("135,136"));

        QCOMPARE(DataBase::getPhone("ay"), QString("13 5"));
        QCOMPARE(DataBase::getPhone("%"), QString()); // no name holds a "%"
        QCOMPARE(DataBase::getPhone("nobody"), QString());
        // Spaces in the number asked for are ignored.
        QVERIFY(DataBase::hasCurrentContact("1 3 7"));
        QVERIFY(!DataBase::hasCurrentContact("138"));

        const QStringList personal = DataBase::getPersonal("select * from contacts where phone1=?", {QString("137")});
        // The list has 24 places even though this query reads no sip_contacts columns; places 20
        // and 21 are then empty. With the join below, place 21 holds the SIP number.
        QCOMPARE(personal.size(), 24);
        QCOMPARE(personal.at(1), QString("Gus"));
        QCOMPARE(personal.at(20), QString(""));
        QCOMPARE(personal.at(21), QString(""));
        const QStringList joined = DataBase::getPersonal(
            "select * from contacts left join sip_contacts on mobile=phone1 where phone1=?", {QString("137")});
        QCOMPARE(joined.at(21), QString("8137"));
        // A query without a row gives an empty list, not 24 empty places.
        QVERIFY(DataBase::getPersonal("select * from contacts where phone1='none'").isEmpty());
    }

    void companyBookAndAreas()
    {
        freshUser();
        QVERIFY(DataBase::insertCorporate("Desk", "4001", "room'1"));
        QVERIFY(DataBase::insertCorporate("Twice", "4002", "room'1"));
        // The inserts have to be carried out before the rows are read back.
        QVERIFY(flushPosted());
        // An entry is found by its third value as well as by its number.
        QCOMPARE(DataBase::getCorporateName("room'1"), QString("Desk"));
        QCOMPARE(DataBase::getCorporateName("4001"), QString("Desk"));
        // The second entry repeats a third value that is already taken, so it was not stored and
        // "Desk" remains.
        QCOMPARE(DataBase::getCorporateName("4002"), QString());

        QVERIFY(DataBase::isLocalPhone("1234567890", "xyz"));
        // Prefix and area are read from the table, so the test needs no fixed number. Both queries
        // have to return the same row for the pair to belong together.
        const QString prefix = scalar("select MobileNum from MobileInfo limit 1").toString();
        const QString area = scalar("select AreaCode from MobileInfo limit 1").toString();
        QVERIFY(DataBase::isLocalPhone(prefix + "0000", area));
        // For a listed prefix the area decides: the same number is local with its own area code
        // and not with another.
        QVERIFY(!DataBase::isLocalPhone(prefix + "0000", "none"));
        QVERIFY(!DataBase::isLocalPhone("99999990000", area));
    }
};

FD_DATABASE_TEST_MAIN(TestContactStore)
#include "tst_contactstore.moc"
