/*
 * Checks the record of one call and the list model that holds such records. The first tests drive
 * a record through sequences of states and look at the resulting state, the number of change
 * signals and the start time; a further one lets its set-up timer run out or stops it by a state
 * change. The list tests fill the model with records that the test itself owns, then look them up
 * by row, call id, address and UUID and remove them by id. Time-outs come in through a plain
 * callback that writes to a static list, so that list is emptied before each run.
 */
#include "TestEnvironment.h"

#include "phone/acitvecallinfo.h"
#include "phone/activecalllist.h"
#include "phone/phonecall.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// Set-up time-outs seen, as (accID, callID).
QList<QPair<long, int>> s_timeouts;
// Passed to the record as a plain function pointer, which cannot carry an object along; the static
// list is how the result gets back to the test.
void recordTimeout(long accID, int callID)
{
    s_timeouts.append({accID, callID});
}
} // namespace

class TestActiveCalls : public QObject
{
    Q_OBJECT

private slots:
    void init() { s_timeouts.clear(); }

    void stateTransitions_data()
    {
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<int>("finalState");
        QTest::addColumn<int>("stateSignals");
        QTest::addColumn<bool>("hasStartTime");
        using P = PhoneCall;
        // Early media reported after the answer must not take the call back: the state stays
        // confirmed and the one signal is from the confirmation.
        QTest::newRow("confirmed ignores early") << QList<int> {P::CALL_INV_STATE_CONFIRMED, P::CALL_INV_STATE_EARLY}
                                                 << int(P::CALL_INV_STATE_CONFIRMED) << 1 << true;
        QTest::newRow("confirmed ends")
            << QList<int> {P::CALL_INV_STATE_CONFIRMED, P::CALL_INV_STATE_DISCONNECTED}
            << int(P::CALL_INV_STATE_DISCONNECTED) << 2 << true;
        QTest::newRow("same state is silent") << QList<int> {P::CALL_INV_STATE_EARLY, P::CALL_INV_STATE_EARLY}
                                              << int(P::CALL_INV_STATE_EARLY) << 1 << false;
        // The start time belongs to the confirmation, so a call that ends without one has none.
        QTest::newRow("ended before answer")
            << QList<int> {P::CALL_INV_STATE_CONNECTING, P::CALL_INV_STATE_DISCONNECTED}
            << int(P::CALL_INV_STATE_DISCONNECTED) << 2 << false;
    }

    void stateTransitions()
    {
        QFETCH(QList<int>, steps);
        QFETCH(int, finalState);
        QFETCH(int, stateSignals);
        QFETCH(bool, hasStartTime);
        // The record starts as calling, a state that no row begins with, so the first step of each
        // row is a real change and gives a signal.
        AcitveCallInfo call(QStringLiteral("1002"), QString(), 3, PhoneCall::CALL_INV_STATE_CALLING, true);
        QSignalSpy changed(&call, &AcitveCallInfo::stateChanged);
        for (int step : steps)
            call.setState(PhoneCall::CallState(step));
        QCOMPARE(int(call.getState()), finalState);
        QCOMPARE(changed.count(), stateSignals);
        QCOMPARE(!call.getStartTime().isNull(), hasStartTime);
    }

    void secondConfirmationKeepsTheFirstTime()
    {
        AcitveCallInfo call(QStringLiteral("1002"), QString(), 3, PhoneCall::CALL_INV_STATE_INCOMING, false);
        call.setState(PhoneCall::CALL_INV_STATE_CONFIRMED);
        const QDateTime first = call.getStartTime();
        QVERIFY(first.isValid());
        call.setState(PhoneCall::CALL_INV_STATE_DISCONNECTED);
        // A second confirmation of an ended record may come from a late event.
        QTRY_VERIFY(QDateTime::currentDateTime() > first);
        call.setState(PhoneCall::CALL_INV_STATE_CONFIRMED);
        QCOMPARE(call.getStartTime(), first);
    }

    void setupTimeout_data()
    {
        QTest::addColumn<int>("answerWith");
        QTest::addColumn<int>("expectedTimeouts");
        // The null state stands for "no answer" in this table; setupTimeout() does not pass it to
        // the record.
        QTest::newRow("left ringing") << int(PhoneCall::CALL_INV_STATE_NULL) << 1;
        QTest::newRow("confirmed") << int(PhoneCall::CALL_INV_STATE_CONFIRMED) << 0;
        QTest::newRow("ended") << int(PhoneCall::CALL_INV_STATE_DISCONNECTED) << 0;
    }

    void setupTimeout()
    {
        QFETCH(int, answerWith);
        QFETCH(int, expectedTimeouts);
        AcitveCallInfo call(QStringLiteral("1002"), QString(), 7, PhoneCall::CALL_INV_STATE_INCOMING, false);
        call.setCallBack(&recordTimeout);
        call.setAccID(2);
        // Set after the callback and the account id, so both are in place when the 100 ms are
        // over.
        call.setSetupTimeout(100);
        // Early media does not start the time again.
        call.setState(PhoneCall::CALL_INV_STATE_EARLY);
        if (answerWith != PhoneCall::CALL_INV_STATE_NULL)
            call.setState(PhoneCall::CallState(answerWith));
        if (expectedTimeouts)
            QTRY_COMPARE_WITH_TIMEOUT(s_timeouts.size(), 1, 10000);
        // Several intervals more: the time-out fires once, or never.
        QTest::qWait(600);
        QCOMPARE(s_timeouts.size(), expectedTimeouts);
        if (expectedTimeouts)
            QCOMPARE(s_timeouts.first(), (QPair<long, int>(2, 7)));
    }

    void listLookups()
    {
        ActiveCallList list;
        // On an empty list the lookups give a null pointer and data() an invalid value, so callers
        // have to check the result.
        QCOMPARE(list.rowCount(), 0);
        QVERIFY(!list.callInfo(0));
        QVERIFY(!list.callInfoByCallID(1));
        QVERIFY(!list.callInfoByAddr(QStringLiteral("1002")));
        QVERIFY(!list.callInfoByUUID(QStringLiteral("x")));
        QVERIFY(!list.data(list.index(0), ActiveCallList::CallRole).isValid());
        // 257 is Qt::UserRole + 1, the number behind the role name "call". It is written out here,
        // so a shifted role value fails the test.
        QCOMPARE(list.roleNames().value(257), QByteArray("call"));

        // The list gets bare pointers while the records stay with the test, so the list must not
        // delete them.
        std::unique_ptr<AcitveCallInfo> a(
            new AcitveCallInfo(QStringLiteral("sip:1002@h"), QString(), 4, PhoneCall::CALL_INV_STATE_CONFIRMED, true));
        std::unique_ptr<AcitveCallInfo> b(
            new AcitveCallInfo(QStringLiteral("1003"), QString(), 5, PhoneCall::CALL_INV_STATE_INCOMING, false));
        list.append(a.get());
        list.append(b.get());
        QCOMPARE(list.callInfo(1), b.get());
        QVERIFY(!list.callInfo(-1));
        QVERIFY(!list.callInfo(2));
        // Role 0 is Qt::DisplayRole and gives the same record as the call role.
        QCOMPARE(list.data(list.index(0), 0).value<AcitveCallInfo *>(), a.get());
        QCOMPARE(list.data(list.index(0), 257).value<AcitveCallInfo *>(), a.get());
        QCOMPARE(list.callInfoByCallID(5), b.get());
        // Addresses match exactly.
        QVERIFY(!list.callInfoByAddr(QStringLiteral("1002")));
        QCOMPARE(list.callInfoByAddr(QStringLiteral("sip:1002@h")), a.get());

        // QUuid::toString() puts braces around the text. The lookup wants it without them and
        // ignores case: the bare form in capitals finds the call, the form with braces does not.
        QString bare = b->getUuid().toString();
        bare.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
        QCOMPARE(list.callInfoByUUID(bare.toUpper()), b.get());
        QVERIFY(!list.callInfoByUUID(b->getUuid().toString()));
    }

    void removeItem_data()
    {
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<int>("remove");
        QTest::addColumn<QList<int>>("left");
        // Removal goes by id and not by row, so both records with id 4 go and 9 is left.
        QTest::newRow("id held twice") << QList<int> {4, 9, 4} << 4 << QList<int> {9};
        QTest::newRow("unknown id") << QList<int> {4, 9} << 7 << QList<int> {4, 9};
    }

    void removeItem()
    {
        QFETCH(QList<int>, ids);
        QFETCH(int, remove);
        QFETCH(QList<int>, left);
        ActiveCallList list;
        std::vector<std::unique_ptr<AcitveCallInfo>> calls;
        for (int id : ids) {
            calls.emplace_back(new AcitveCallInfo(QStringLiteral("100%1").arg(id), QString(), id,
                                                  PhoneCall::CALL_INV_STATE_DISCONNECTED, true));
            list.append(calls.back().get());
        }
        QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
        list.removeItem(remove);
        // The signal is expected once for each removed row: 3 - 1 = 2 for the id held twice, and 0
        // for the unknown id. Removing several rows under one signal would fail here.
        QCOMPARE(removed.count(), ids.size() - left.size());
        // Reads the list back row by row, which also checks that the remaining records keep their
        // order.
        QList<int> remaining;
        for (int row = 0; row < list.rowCount(); ++row)
            remaining << list.callInfo(row)->getCallID();
        QCOMPARE(remaining, left);
    }
};

FD_TEST_MAIN(TestActiveCalls)
#include "tst_activecalls.moc"
