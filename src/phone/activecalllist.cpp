/*
 * Presents the live calls as a flat, one-role list model and finds them by row, call id, address
 * or UUID. Rows hold plain pointers, so a record has to leave the list before it is deleted.
 * Changes inside a record do not pass through the model; its own change signals announce them.
 */
#include "activecalllist.h"

#include "phone/acitvecallinfo.h"

#include <QDebug>

ActiveCallList::ActiveCallList(QObject *parent)
    : QAbstractListModel(parent)
{
    qRegisterMetaType<AcitveCallInfo *>("AcitveCallInfo*");
}

int ActiveCallList::rowCount(const QModelIndex &) const
{
    return m_calls.size();
}

QVariant ActiveCallList::data(const QModelIndex &index, int) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_calls.size())
        return QVariant();
    return QVariant::fromValue(m_calls.at(index.row()));
}

QHash<int, QByteArray> ActiveCallList::roleNames() const
{
    return {{CallRole, QByteArrayLiteral("call")}};
}

void ActiveCallList::append(AcitveCallInfo *value)
{
    qDebug() << "append.....:" << value->getPeerAddr() << " callID:" << value->getCallID()
             << " state:" << value->getState();
    const int n = m_calls.size();
    beginInsertRows(QModelIndex(), n, n);
    m_calls.append(value);
    endInsertRows();
}

void ActiveCallList::removeItem(int idx)
{
    // Here idx is a call id, not a row as in callInfo. Going from the last row down keeps the rows
    // still to be visited in place: with ids 4, 7, 4 and idx 4, row 2 goes first, then row 0.
    for (int row = m_calls.size() - 1; row >= 0; --row) {
        if (m_calls.at(row)->getCallID() != idx)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_calls.removeAt(row);
        endRemoveRows();
    }
}

void ActiveCallList::removeRecord(AcitveCallInfo *record)
{
    const int row = m_calls.indexOf(record);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_calls.removeAt(row);
    endRemoveRows();
}

AcitveCallInfo *ActiveCallList::callInfo(int idx)
{
    return idx >= 0 && idx < m_calls.size() ? m_calls.at(idx) : nullptr;
}

AcitveCallInfo *ActiveCallList::callInfoByCallID(int callID)
{
    for (AcitveCallInfo *call : qAsConst(m_calls))
        if (call->getCallID() == callID)
            return call;
    return nullptr;
}

AcitveCallInfo *ActiveCallList::callInfoByAddr(QString addr)
{
    for (AcitveCallInfo *call : qAsConst(m_calls)) {
        qDebug() << "callInfoByAddr:" << call->getPeerAddr() << "-->" << addr;
        // The whole address must match, case included: "1001" does not find "1001@host".
        if (call->getPeerAddr() == addr)
            return call;
    }
    return nullptr;
}

AcitveCallInfo *ActiveCallList::callInfoByUUID(QString uuid)
{
    const QString wanted = uuid.toLower();
    for (AcitveCallInfo *call : qAsConst(m_calls)) {
        QString uuidTmp = call->getUuid().toString();
        // QUuid writes its text in braces and they are dropped on this side only, so the caller
        // passes the UUID without them, in either letter case.
        uuidTmp.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
        qDebug() << "uuidTmp:" << uuidTmp << "uuid:" << uuid;
        if (uuidTmp.toLower() == wanted)
            return call;
    }
    return nullptr;
}
