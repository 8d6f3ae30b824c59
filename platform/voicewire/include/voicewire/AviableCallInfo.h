#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One live call as the SIP layer sees it.
struct AviableCallInfo
{
    int callId = -1;
    std::string peerAddr; // UTF-8
    int64_t accountId = 0;
    int state = 0; // a call state value: 1 calling, 2 incoming, 3 early, 4 connecting, 5 confirmed, 6 ended
    int incoming = 0; // non-zero for an incoming call
    std::vector<int64_t> mediaStreams; // media types of the call's streams
    int64_t startTime = 0; // seconds since the epoch when the call was answered, 0 before
};

typedef std::vector<AviableCallInfo> AviableCallInfoList;
