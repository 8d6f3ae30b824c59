#pragma once

#include <QtGlobal>

namespace chatwire {

// One row of a topic grammar table, and one node of a parsed topic chain. Row 0 of every table is
// its header: id = number of rows after it, pattern "xx".
struct ProtocolHead
{
    quint32 id = 0;
    const char *name = nullptr;
    // Top table: expression matched against a whole topic; sub-table: the sub-value letter.
    const char *pattern = nullptr;
    // Capture groups a topic of this row carries (the JID plus one or two sub-values).
    quint32 valueCount = 0;
    const ProtocolHead *firstSubTable = nullptr;
    const ProtocolHead *secondSubTable = nullptr;
    // Chain only: the following node, owned by this one's holder.
    ProtocolHead *next = nullptr;
};

} // namespace chatwire
