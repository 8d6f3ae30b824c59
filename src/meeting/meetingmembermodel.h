#pragma once

#include "meetingmember.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QTimer>
#include <QVector>

// Conference members for a QML view, one column, read through role names. A model shown in
// parts (setShownInParts) lists a large member list into an empty model a few rows at first and
// the rest as rows inserted on later turns of the event loop, so that a view makes the rows of
// its first screen without first waiting for every member's row; memberData answers for every
// member meanwhile.
class MeetingMemberModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    MeetingMemberModel();

    void setShownInParts(bool inParts);
    // A role of the member with this id, whether its row is shown yet or not; invalid when no
    // member has it.
    Q_INVOKABLE QVariant memberData(int memberId, int role) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void clear();
    // An empty list is ignored.
    void setMeetingMemberList(const QVector<MeetingMember> &list);
    void Refresh();

private:
    static QVariant field(const MeetingMember &member, int role);
    void showMoreRows();

    QVector<MeetingMember> m_members;
    // The rows a view is told of: all of m_members but while a list is shown in parts.
    int m_shown = 0;
    bool m_inParts = false;
    QTimer m_nextPart;
};
