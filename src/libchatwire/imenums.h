#pragma once

// The enumerations of the IM API. Their values travel on the wire and into the program's database,
// which keeps them without needing the rest of the API.

// Kind of a chat body ("bt" of the envelope). The library passes it through unchanged; its values are
// those of the program's message types.
enum MESSAGE_BODY_TYPE {
    MESSAGE_BODY_INIT = 0,
    MESSAGE_BODY_TEXT = 1,
    MESSAGE_BODY_AUDIO = 2,
    MESSAGE_BODY_IMAGE = 3,
    MESSAGE_BODY_FILE = 4,
    MESSAGE_BODY_LIVE_SAHRE = 5,
    MESSAGE_BODY_NOTICE_SINGLE = 6,
    MESSAGE_BODY_NOTICE_ALL = 7,
    MESSAGE_BODY_AT = 8,
    MESSAGE_BODY_GROUP_KICK = 9,
    MESSAGE_BODY_SINGLE_CALL_RECORD = 10,
    MESSAGE_BODY_REMOTE_DESKTOP = 11,
    MESSAGE_BODY_CREATE_WHITEBOARD = 12,
    MESSAGE_BODY_SHAR_CALENDAR = 13,
    MESSAGE_BODY_SHAR_CONFERENCE = 14,
    MESSAGE_BODY_GROUP_CREATE = 15,
    MESSAGE_BODY_GROUP_INVITE = 16,
};

// Status of a message ("status" of the status commands). The library passes it through unchanged; its
// values are those of the program's message states, and a read receipt sends MSG_READED.
enum MSG_STATUS {
    MSG_UNREAD = 0,
    MSG_READED = 1,
    MSG_REVOKE = 2,
    MSG_REMOVE = 3,
    MSG_NOT_SEND = 10,
    MSG_SENDING = 11,
    MSG_SENT = 12,
    MSG_SEND_ERROR = 13,
};

// Kind of a group room ("type" of the room JSON), passed through unchanged.
enum ROOM_TYPE {
    ROOM_TYPE_GROUP = 0,
    // A room that is not listed among the user's groups, for example the room of a booked meeting.
    ROOM_TYPE_UNLISTED = 1,
};

// Group commands, also the change code of a room notification.
enum GroupSubCmd {
    GroupSub_Create = 10,
    GroupSub_Release = 11,
    GroupSub_Invite = 12,
    GroupSub_Kick = 13,
    GroupSub_SetGroupName = 14,
    GroupSub_Exit = 15,
    GroupSub_Query = 16,
    GroupSub_Join = 17,
    GroupSub_SetRoomCreater = 18,
    GroupSub_Refresh = 19,
    GroupSub_Modify_Type = 20,
};
