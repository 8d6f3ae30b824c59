// Call-record store of DataBase. call_statu has text affinity: a state bound as a number is stored
// as its decimal text, and the comparisons with 3 match that text.

#include "database/DataBase.h"

#include "message/instancemessage.h"

#include <QDebug>

// Writes, updates, deletes and counts rows of call_records, each statement inside a timed job.
// Jobs given to postTimedJob capture their arguments by value, so they do not depend on the
// caller's strings; those given to runTimedJobAndWait capture by reference and rely on being
// finished before the method returns. A new record is announced through reloadCallrecordListSignal
// only after its insert has run, so a list that reloads on the signal can find the row. The update
// and delete methods return true without looking at the outcome.
void DataBase::insertCallrecord(CALLRECORD_STRUCT record)
{
    postTimedJob([record] {
        exec("insert into call_records (name,phone,start_time,end_time,call_statu,uuid)                                "
             "   "
             "values(?,?,?,?,?,?)",
             {text(record.name), text(record.phone), text(record.start_time), text(record.end_time),
              QString::number(record.call_statu), text(record.uuid)});
        // Stored before the facade exists (or after it is gone), the record is simply listed at the
        // next reload.
        if (InstanceMessage *facade = InstanceMessage::getInstance())
            emit facade->reloadCallrecordListSignal();
    });
}

bool DataBase::updateCallrecordConnectedStatu(const QString &uuid, unsigned char state)
{
    postTimedJob([uuid, state] {
        exec("update call_records set call_statu=? where uuid=? ", {QString::number(state), text(uuid)});
    });
    return true;
}

bool DataBase::updateCallrecordEndTime2(const QString &uuid, const QString &endTime)
{
    postTimedJob([uuid, endTime] {
        exec("update call_records set end_time=? where uuid=?", {text(endTime), text(uuid)});
    });
    return true;
}

bool DataBase::updateCallrecordEndTime(const QString &phone, const QString &startTime, const QString &endTime)
{
    // The arguments are captured by reference here, so this job must not be turned into a posted
    // one without copying them first.
    runTimedJobAndWait([&] {
        exec("update call_records set end_time=? where phone=? and start_time=?",
             {text(endTime), text(phone), text(startTime)});
    });
    return true;
}

bool DataBase::updateCallrecordStatu(const QString &phone, const QString &startTime)
{
    postTimedJob([phone, startTime] {
        exec("update call_records set call_statu='1' where phone=? and start_time=?", {text(phone), text(startTime)});
    });
    return true;
}

bool DataBase::updateCallrecordStatuunread(const QString &phone, const int &state)
{
    runTimedJobAndWait([&] {
        // Only rows still in state 3 change, so calls of this phone in another state keep theirs.
        exec("update call_records set call_statu=? where phone=? and call_statu == 3", {state, text(phone)});
    });
    return true;
}

bool DataBase::delCallRecord(const QString &phone, const QString &day, const int &state)
{
    const int stateValue = state;
    postTimedJob([phone, day, stateValue] {
        // date() cuts both sides down to the day, so any time of day in the argument selects the
        // whole day's calls of that state.
        exec("delete from call_records where phone  = ? and date(start_time) = date(?) and call_statu = ?",
             {text(phone), text(day), stateValue});
    });
    return true;
}

bool DataBase::delCallRecord(const QString &phone, const QString &startTime)
{
    postTimedJob([phone, startTime] {
        exec("delete from call_records where phone  = ? and start_time = ?", {text(phone), text(startTime)});
    });
    return true;
}

bool DataBase::delCallRecord(const QString &phone)
{
    postTimedJob([phone] { exec("delete from call_records where phone  = ?", {text(phone)}); });
    return true;
}

int DataBase::getUnreadCallCount()
{
    int count = 0;
    runTimedJobAndWait([&count] {
        count = firstValue("select count(*) from call_records where call_statu = 3", {}, 0);
        qDebug() << "sum(CallCount)---" << count;
    });
    return count;
}
