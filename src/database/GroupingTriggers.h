#pragma once

#include <QString>
#include <QStringList>

#include <QSqlQuery>
#include <QVariantList>

#include <functional>

// The four triggers that file every stored message of "phone.sqlite" under its conversation
// (sms_group). Their forms look a conversation up through the indexes on sms_messages, so that
// storing a message costs the same whatever the history holds; the rows they write are those of the
// forms that grouped the whole conversation at every insert, which files made by earlier versions
// still carry until their connection replaces them.
class GroupingTriggers
{
public:
    // The CREATE TRIGGER statements. withRevoked: the read-message pair also groups revoked
    // messages (sms_flag 2), as the upgraded schema has it; the template's pair does not.
    static QString insertReaded(bool withRevoked);
    static QString updateReaded(bool withRevoked);
    static QString insertUnread();
    static QString updateUnread();

    // The trigger names, in the order above.
    static QStringList names();

    // Replaces every grouping trigger of the open file that is not in its current form by the
    // current form with the same message statuses, all in one transaction. Nothing is written when
    // every trigger is current. False when the replacement did not commit (the old forms stay).
    // run runs one statement on the file's connection.
    static bool replaceOldForms(const std::function<QSqlQuery(const QString &, const QVariantList &)> &run);
};
