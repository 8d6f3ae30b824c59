#pragma once

// Media and message kinds shared by the SIP layer and the IM library. Header-only, so that
// the IM library can use it without linking the SIP layer.
class MediaInfo
{
public:
    // What a call carries, as announced when its media is negotiated.
    enum MediaType {
        MEDIA_NONE = 0,
        MEDIA_AUDIO = 1,
        MEDIA_VIDEO = 2,
        MEDIA_AUDIO_VIDEO = 3,
    };

    // The kind of an IM envelope.
    enum MessageType {
        MESSAGE_SINGLE = 1,
        MESSAGE_GROUP = 4,
        MESSAGE_COMMAND = 16,
    };
};
