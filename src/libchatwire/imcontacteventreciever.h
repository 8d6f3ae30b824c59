#pragma once

#include "chatwire_global.h"

#include <QString>
#include <QStringList>

namespace chatwire {

// Contact events of the library's contact manager; nothing in the program implements it.
class CHATWIRE_EXPORT ImContactEventReciever
{
public:
    virtual ~ImContactEventReciever();
    virtual void subScribeRequestIncoming(QString from, QString subscription, QString requestText) = 0;
    virtual void contactInfoIncoming(QString jid, QString subscription, bool online, bool friendOf, QStringList groups)
        = 0;
    virtual void ownerVcardRecieved(QString vcard) = 0;
};

} // namespace chatwire
