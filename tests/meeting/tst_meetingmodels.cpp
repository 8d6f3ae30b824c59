/*
 * Checks the two list models that feed the meeting views: their order, their numbered roles, and
 * the signals a view needs in order to follow them. The tests fill a model with rooms or members
 * made by small helpers and read it back through data() and signal spies; two of them bind a real
 * QML ListView. A custom sort has to be chosen before the list is set if filling is to sort it.
 * Setting an empty list does not empty a model; clear() is used for that with the member model.
 */
#include "TestEnvironment.h"

#include "meeting/meetingmembermodel.h"
#include "meeting/meetingtablemodel.h"

#include <QtTest>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

namespace {
// A room without a last running time counts as never active. Without a name it is called after its
// id, such as "room 3", which the view test looks for.
MeetingRoom room(int id, const QString &lastRunningTime = QString(), const QString &name = QString())
{
    MeetingRoom r;
    r.id = id;
    r.name = name.isEmpty() ? QStringLiteral("room %1").arg(id) : name;
    r.lastRunningTime = lastRunningTime;
    return r;
}

// The number is "80" followed by the id, so member 4 has "804" and member 1999 has "801999".
MeetingMember member(int id, bool busy)
{
    MeetingMember m;
    m.id = id;
    m.number = QStringLiteral("80%1").arg(id);
    m.is_busy = busy;
    return m;
}

// Reads role 0, the id, row by row through data(), so it shows the order a view would see and not
// the order of the list that was passed in.
QList<int> ids(const MeetingTableModel &model)
{
    QList<int> list;
    for (int row = 0; row < model.rowCount(); ++row)
        list << model.data(model.index(row, 0), 0).toInt();
    return list;
}

// Last active on 1 May 2021, never, and on 1 June 2021, in that order.
QVector<MeetingRoom> threeRooms()
{
    // The given order 1, 2, 3 is neither the descending order 3, 1, 2 nor the ascending 2, 1, 3,
    // so a sort that did not happen is noticed.
    return {room(1, "2021-05-01 10:00:00"), room(2), room(3, "2021-06-01 08:00:00")};
}
} // namespace

class TestMeetingModels : public QObject
{
    Q_OBJECT

private slots:
    void sortOnLastRunningTime_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QList<int>>("rows");
        // A column of -1 tells the test not to call setCustomSort at all.
        QTest::newRow("no custom sort keeps the order") << -1 << int(Qt::DescendingOrder) << QList<int> {1, 2, 3};
        QTest::newRow("descending, never active last") << 13 << int(Qt::DescendingOrder) << QList<int> {3, 1, 2};
        QTest::newRow("ascending, never active first") << 13 << int(Qt::AscendingOrder) << QList<int> {2, 1, 3};
    }

    void sortOnLastRunningTime()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QList<int>, rows);
        MeetingTableModel model;
        // Set before the list, so that filling the model has to do the sorting; sort() is not
        // called in this test.
        if (column >= 0)
            model.setCustomSort(column, Qt::SortOrder(order));
        model.setMeetingRoomList(threeRooms());
        QCOMPARE(ids(model), rows);
    }

    // The arguments of sort() are ignored: the custom column and order decide.
    void sortIgnoresItsArguments()
    {
        MeetingTableModel model;
        model.setMeetingRoomList(threeRooms());
        model.setCustomSort(13, Qt::DescendingOrder);
        // Watches from here on, so the signals counted are those of sort() and not of the fill.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Sorting by these arguments would give 1, 2, 3 by id, while the custom sort gives 3, 1,
        // 2.
        model.sort(0, Qt::AscendingOrder);
        QCOMPARE(ids(model), (QList<int> {3, 1, 2}));
        // The new order is announced as one change of data from row 0 to row 2.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 2);
    }

    // A list long enough that a sort may reorder equal rooms: rooms of the same time, and the rooms
    // without a usable time, stay in the order of the list, in either direction.
    void equalTimesKeepTheListOrder_data()
    {
        QTest::addColumn<int>("order");
        QTest::newRow("descending") << int(Qt::DescendingOrder);
        QTest::newRow("ascending") << int(Qt::AscendingOrder);
    }

    void equalTimesKeepTheListOrder()
    {
        QFETCH(int, order);
        const QStringList times {"2021-05-01 10:00:00", "2021-06-01 08:00:00", "2021-05-20 23:59:59"};
        // Newest first: the index into times of each group, and then the rooms without a time.
        const QList<int> newestFirst {1, 2, 0, -1};
        QVector<MeetingRoom> rooms;
        QHash<int, QList<int>> byTime;
        for (int id = 1; id <= 60; ++id) {
            // Multiples of 7 get no usable time. The others cycle through the three times: id 1
            // gives 5 % 3 = 2, id 2 gives 10 % 3 = 1 and id 3 gives 15 % 3 = 0. Neighbours
            // therefore differ in time, and the sort has real work to do.
            const int time = id % 7 == 0 ? -1 : (id * 5) % 3;
            QString text = time >= 0 ? times.at(time) : QString();
            // Half of the rooms without a time, such as 14 and 28, get an impossible date instead
            // of an empty text. Both forms have to land in one group, with 7, 14, 21 in list
            // order.
            if (time < 0 && id % 2 == 0)
                text = QStringLiteral("2021-13-45 99:00:00");
            rooms.append(room(id, text));
            // Ids are added in rising order, so each group is already in the order of the list.
            byTime[time] << id;
        }
        QList<int> expected;
        for (int group = 0; group < newestFirst.size(); ++group) {
            // Ascending walks the groups from the back: -1, 0, 2, 1. The ids inside a group are
            // not reversed, so the expected ascending order is not simply the descending one
            // turned round.
            const int time
                = order == Qt::DescendingOrder ? newestFirst.at(group) : newestFirst.at(newestFirst.size() - 1 - group);
            expected << byTime.value(time);
        }

        MeetingTableModel model;
        model.setCustomSort(13, Qt::SortOrder(order));
        model.setMeetingRoomList(rooms);
        QCOMPARE(ids(model), expected);
        // Sorting a list that is already in order must not move equal rooms either.
        model.sort(13, Qt::SortOrder(order));
        QCOMPARE(ids(model), expected);
    }

    void roomRoles()
    {
        MeetingRoom r = room(7, "2021-05-01 10:00:00");
        // Two of the three members are busy, so role 2, the member count, gives 3 and role 3 gives
        // 2.
        r.setMembers({member(1, true), member(2, false), member(3, true)});
        r.extraData = QStringLiteral("{\"call_all\":true}");
        r.orderType = MeetingRoom::ORDER_DELAY_DELETE;
        r.creator = QStringLiteral("8009");
        MeetingTableModel model;
        model.setMeetingRoomList({r});
        const QModelIndex index = model.index(0, 0);
        QCOMPARE(model.data(index, 0).toInt(), 7);
        QCOMPARE(model.data(index, 2).toInt(), 3);
        QCOMPARE(model.data(index, 3).toInt(), 2);
        QCOMPARE(model.data(index, 12).toString(), r.extraData);
        // Role 19 gives the order type as a plain number, which is 8 for ORDER_DELAY_DELETE.
        QCOMPARE(model.data(index, 19).toInt(), 8);
        QCOMPARE(model.data(index, 22).toString(), QStringLiteral("8009"));
        // The roles run from 0 to 22. One past the end, a negative role and a row past the end all
        // give an invalid value.
        QVERIFY(!model.data(index, 23).isValid());
        QVERIFY(!model.data(index, -1).isValid());
        QVERIFY(!model.data(model.index(1, 0), 0).isValid());
        QCOMPARE(model.columnCount(), 1);
        QCOMPARE(model.columnCount(index), 1);

        const QHash<int, QByteArray> names = model.roleNames();
        // The size guards against a role that data() knows but QML cannot name. Delegates use
        // these names, so changing one breaks the QML that reads it.
        QCOMPARE(names.size(), 23);
        QCOMPARE(names.value(0), QByteArray("id"));
        QCOMPARE(names.value(3), QByteArray("inline_count"));
        QCOMPARE(names.value(12), QByteArray("extraData"));
        QCOMPARE(names.value(13), QByteArray("lastRunningTime"));
        QCOMPARE(names.value(21), QByteArray("meetingRecordArray"));
        QCOMPARE(names.value(22), QByteArray("creatorId"));

        QCOMPARE(model.getMemberList(7).size(), 3);
        // An unknown room id gives an empty list, the same as a room without members.
        QVERIFY(model.getMemberList(8).isEmpty());
    }

    void memberRoles()
    {
        MeetingMember m = member(4, true);
        m.room_id = 7;
        m.Role = MeetingMember::Owner;
        m.mutedBy = QStringLiteral("8001");
        m.last_status_time = QStringLiteral("2021-05-01 10:00:00");
        MeetingMemberModel model;
        model.setMeetingMemberList({m});
        const QModelIndex index = model.index(0, 0);
        QCOMPARE(model.data(index, 0).toInt(), 4);
        // The number made by member() from id 4.
        QCOMPARE(model.data(index, 2).toString(), QStringLiteral("804"));
        QCOMPARE(model.data(index, 3).toInt(), 7);
        QCOMPARE(model.data(index, 4).toBool(), true);
        QCOMPARE(model.data(index, 6).toInt(), int(MeetingMember::Owner));
        QCOMPARE(model.data(index, 10).toString(), m.last_status_time);
        QCOMPARE(model.data(index, 11).toString(), QStringLiteral("8001"));
        // The member roles run from 0 to 11, so 12 is the first invalid one.
        QVERIFY(!model.data(index, 12).isValid());
        QVERIFY(!model.data(index, -1).isValid());
        const QHash<int, QByteArray> names = model.roleNames();
        QCOMPARE(names.size(), 12);
        QCOMPARE(names.value(9), QByteArray("isSpeaking"));
        QCOMPARE(names.value(11), QByteArray("mutedBy"));
        QCOMPARE(model.columnCount(), 1);
    }

    void updateRoomReplacesTheFirstMatch()
    {
        MeetingTableModel model;
        // Two rooms share the id 5, so the test can tell whether an update stops at the first
        // match. The signal must then cover row 0 alone.
        model.setMeetingRoomList({room(5, {}, "a"), room(5, {}, "b"), room(6)});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.updateRoom(room(5, "2030-01-01 00:00:00", "new"));
        QCOMPARE(model.data(model.index(0, 0), 1).toString(), QStringLiteral("new"));
        QCOMPARE(model.data(model.index(1, 0), 1).toString(), QStringLiteral("b"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 0);

        // A room that is not in the list is neither added nor announced, so the count of changes
        // stays at 1.
        model.updateRoom(room(9, {}, "unknown"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ids(model), (QList<int> {5, 5, 6}));
    }

    // An empty model is told of an insertion, a filled one of a reset; an empty list changes nothing.
    void refill()
    {
        MeetingTableModel model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setMeetingRoomList(threeRooms());
        QCOMPARE(inserted.count(), 1);
        // The arguments of rowsInserted are the parent, the first row and the last row; three
        // rooms fill rows 0 to 2.
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(0).at(2).toInt(), 2);

        model.setMeetingRoomList({room(8), room(9)});
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(ids(model), (QList<int> {8, 9}));

        // No further reset is announced and both old rows stay.
        model.setMeetingRoomList({});
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 2);

        MeetingMemberModel members;
        QSignalSpy memberInserted(&members, &QAbstractItemModel::rowsInserted);
        QSignalSpy memberReset(&members, &QAbstractItemModel::modelReset);
        // The first call inserts into an empty model, the second resets a filled one and the third
        // does nothing, which leaves one insertion, one reset and two rows.
        members.setMeetingMemberList({member(1, false)});
        members.setMeetingMemberList({member(2, false), member(3, false)});
        members.setMeetingMemberList({});
        QCOMPARE(memberInserted.count(), 1);
        QCOMPARE(memberReset.count(), 1);
        QCOMPARE(members.rowCount(), 2);
        // clear() does empty the model and announces a second reset.
        members.clear();
        QCOMPARE(members.rowCount(), 0);
        QCOMPARE(memberReset.count(), 2);
    }

    // The member page's list of a large meeting: its first rows reach a view at once, the rest in
    // parts, every member in the answer's order; a member not shown yet is known by id meanwhile,
    // and emptying the list stops the parts. A refill of a filled list shows all of it.
    void largeMemberListShownInParts()
    {
        const int total = 2000;
        QVector<MeetingMember> list;
        for (int id = 0; id < total; ++id)
            list.append(member(id, false));
        MeetingMemberModel members;
        members.setShownInParts(true);
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("members"), &members);
        QQmlComponent component(&engine);
        // The view is 400 high and a row 20, so about 20 of the 2000 rows are visible at a time.
        component.setData("import QtQuick 2.15\n"
                          "ListView { width: 100; height: 400; model: members\n"
                          "  delegate: Text { height: 20; text: number } }",
                          QUrl());
        // Declared after the model and the engine, so the view is destroyed before the two it
        // depends on.
        QScopedPointer<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));
        // Created before the fill, so the first part is recorded along with the later ones.
        QSignalSpy inserted(&members, &QAbstractItemModel::rowsInserted);

        members.setMeetingMemberList(list);
        QVERIFY2(members.rowCount() > 0 && members.rowCount() < total, qPrintable(QString::number(members.rowCount())));
        // memberData looks up by id and not by row, so the last member is found although its row
        // is not shown yet. The id 2000 belongs to nobody and gives an invalid value.
        QCOMPARE(members.memberData(total - 1, 2).toString(), QStringLiteral("80%1").arg(total - 1));
        QVERIFY(!members.memberData(total, 2).isValid());
        // The polling runs the event loop, which lets the remaining parts arrive and the view
        // count them.
        QTRY_COMPARE(view->property("count").toInt(), total);
        int next = 0;
        for (const QList<QVariant> &part : inserted) {
            // Each part must begin right after the last row of the one before it, without a gap or
            // an overlap, and the final one must end at row 1999.
            QCOMPARE(part.at(1).toInt(), next);
            next = part.at(2).toInt() + 1;
        }
        QCOMPARE(next, total);
        // The ids were given out in row order, so each row must hold its own number.
        for (int row = 0; row < total; ++row)
            QCOMPARE(members.data(members.index(row, 0), 0).toInt(), row);

        members.setMeetingMemberList({member(1, false), member(2, false)});
        QCOMPARE(members.rowCount(), 2);

        members.clear();
        members.setMeetingMemberList(list);
        // Read before the list is cleared, and compared with the total at the end, to prove that
        // parts were still outstanding when clear() was called.
        const int first = members.rowCount();
        members.clear();
        // Gives a part that was still pending time to arrive; the model has to remain empty.
        QTest::qWait(100);
        QCOMPARE(members.rowCount(), 0);
        QVERIFY(first < total);

        // A model not shown in parts lists all at once.
        MeetingMemberModel whole;
        whole.setMeetingMemberList(list);
        QCOMPARE(whole.rowCount(), total);
    }

    // A view bound to the model follows a refill of a filled model.
    void listViewFollowsARefill()
    {
        MeetingTableModel model;
        model.setCustomSort(13, Qt::DescendingOrder);
        model.setMeetingRoomList(threeRooms());
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("rooms"), &model);
        QQmlComponent component(&engine);
        // The "first" property follows the text of the current item, so it shows whether the view
        // really rebuilt its delegates after the refill and not just its count.
        component.setData("import QtQuick 2.15\n"
                          "ListView { width: 100; height: 400; model: rooms\n"
                          "  property string first: currentItem ? currentItem.text : ''\n"
                          "  delegate: Text { height: 10; text: name + ' ' + lastRunningTime } }",
                          QUrl());
        QScopedPointer<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));
        QTRY_COMPARE(view->property("count").toInt(), 3);
        QTRY_COMPARE(view->property("first").toString(), QStringLiteral("room 3 2021-06-01 08:00:00"));

        // Four rows replace three, so the count must change, and the newest room, 9, is second in
        // the list, so it reaches the top only through the custom sort. Rooms 10 and 11 have no
        // time and go last.
        model.setMeetingRoomList({room(8, "2021-01-01 00:00:00"), room(9, "2022-01-01 00:00:00"), room(10), room(11)});
        QTRY_COMPARE(view->property("count").toInt(), 4);
        QTRY_COMPARE(view->property("first").toString(), QStringLiteral("room 9 2022-01-01 00:00:00"));
    }
};

// As the Q_OBJECT class is declared in this source file, its moc output has to be included here.
FD_TEST_MAIN(TestMeetingModels)
#include "tst_meetingmodels.moc"
