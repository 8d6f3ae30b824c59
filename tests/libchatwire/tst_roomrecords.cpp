/*
 * Takes room, member and room list records through JSON: a single room is written and read back,
 * while lists and irregular input are only read. Values of the wrong type and stray array elements
 * must be tolerated without losing the rest. Members are held by key, and the key order, not the
 * order of insertion, decides how they are written.
 */
#include "TestEnvironment.h"
#include "roomlist.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// Broken JSON yields an empty object rather than an error, so a typo in a test literal shows up as
// failing comparisons.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

class TestRoomRecords : public QObject
{
    Q_OBJECT

private slots:
    void roundTripKeepsMemberOrder()
    {
        Room room;
        room.jid = "r@x";
        room.name = "Grüne Gruppe";
        room.creater = "u@x";
        room.type = 1;
        room.status = 2;
        room.operatorBy = "v@x";
        room.join_time = "2024-01-02";
        // Inserted as b, then a, to prove that the output is sorted by key. The room takes over
        // the raw pointers.
        room.members["b"] = new Member {"b@x", "Bea", "t1"};
        room.members["a"] = new Member {"a@x", "Al", "t2"};

        const QJsonArray members = room.toJson().value(QStringLiteral("members")).toArray();
        QCOMPARE(members.size(), 2);
        // Each member becomes an array element of its own, an object whose single key is the
        // member's key in the map.
        QCOMPARE(members.at(0).toObject().keys(), QStringList {"a"});

        Room copy;
        copy.fromJson(QJsonDocument::fromJson(QByteArray::fromStdString(room.toString())).object());
        QCOMPARE(copy.jid, room.jid);
        QCOMPARE(copy.name, room.name);
        QCOMPARE(copy.creater, room.creater);
        QCOMPARE(copy.type, 1);
        QCOMPARE(copy.status, 2);
        QCOMPARE(copy.operatorBy, room.operatorBy);
        QCOMPARE(copy.join_time, room.join_time);
        QCOMPARE(copy.members.size(), size_t(2));
        QCOMPARE(copy.members.at("b")->name, std::string("Bea"));
        QCOMPARE(copy.members.at("a")->join_time, std::string("t2"));
        // Comparing the whole text also covers what is not checked one by one above, such as the
        // addresses of the members.
        QCOMPARE(copy.toString(), room.toString());

        Room assigned;
        assigned = copy; // deep copy: both own their members
        QCOMPARE(assigned.toString(), room.toString());
    }

    void lenientReading()
    {
        Room room;
        // The first element carries two members at once, the number 7 adds none, and the last
        // element names "a" again, so two members remain.
        room.fromJson(parse(R"({"jid":"r@x","type":"1","status":3,"name":5,
            "members":[{"a":{"jid":"a@x"},"b":{"name":"B"}}, 7, {"a":{"jid":"a2@x"}}]})"));
        QCOMPARE(room.type, 0); // a string is no number
        QCOMPARE(room.status, 3);
        QCOMPARE(room.name, std::string());
        QCOMPARE(room.members.size(), size_t(2));
        QCOMPARE(room.members.at("a")->jid, std::string("a2@x")); // a later member replaces an earlier one
        QCOMPARE(room.members.at("b")->name, std::string("B"));
    }

    void roomList()
    {
        RoomList list;
        // One array element may hold several rooms: two in the first and one in the second make
        // three.
        list.fromJson(parse(R"({"jid":"u@x","name":"mine","rooms":[{"r1@x":{"name":"One"},"r2@x":{"name":"Two"}},
            {"r3@x":{"name":"Three","members":[{"a":{"jid":"a@x"}}]}}]})"));
        QCOMPARE(list.jid, std::string("u@x"));
        QCOMPARE(list.rooms.size(), size_t(3));
        QCOMPARE(list.rooms.at("r2@x")->name, std::string("Two"));
        QCOMPARE(list.rooms.at("r3@x")->members.at("a")->jid, std::string("a@x"));

        // An empty array gives no rooms, while the fields beside it are still read.
        RoomList empty;
        empty.fromJson(parse(R"({"jid":"u@x","name":"mine","rooms":[]})"));
        QCOMPARE(empty.name, std::string("mine"));
        QVERIFY(empty.rooms.empty());
    }
};

FD_TEST_MAIN(TestRoomRecords)
#include "tst_roomrecords.moc"
