#pragma once

#include "database/DataBase.h"

#include <QHash>
#include <QString>
#include <QVector>

// The head pictures and sexes of the stored contacts with the numbers each is found by, read in
// one statement (DataBase::readHeadIndex) for a run of look-ups, such as the rows of one directory
// level: the number match over the store costs a pass over every contact per number.
//
// find() answers as DataBase::getHeadImagesAndSex does: the first contact in the store's order
// one of whose numbers ends the number exactly once. A number holding a NUL character is left to
// the store, whose text functions stop there.
class NumberHeadIndex
{
public:
    // The next contact in the store's order, with its phone1 to phone5 and its SIP number.
    void add(const QStringList &numbers, const DataBase::HeadAndSex &head);

    // False when the number is one for the store to answer; otherwise true, with head set (its
    // found false when no contact matches).
    bool find(const QString &number, DataBase::HeadAndSex &head) const;

    // What the store was when it was read: its database and its count of changed rows.
    QString stamp;

private:
    QVector<DataBase::HeadAndSex> m_heads;
    // A stored number, to the first contact that holds it.
    QHash<QString, int> m_firstHolder;
};
