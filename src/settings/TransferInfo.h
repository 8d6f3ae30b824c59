#pragma once

#include <QString>

// The call-forwarding settings as "transfer.ini" mirrors them from the application server.
struct TransferInfo
{
    QString sipuid;
    bool tranferto = false;
    // Target number of each forwarding type 0 to 3; empty where that type is not active.
    QString phonenum[4];
};
