-- Template of the per-user database "phone.sqlite".
--
-- The build turns this script into the resource ":/database/phone.sqlite" with the sqlite3
-- tool; every new user starts from a copy of it, and DataBase::updgradeDatabase brings that
-- copy to the current schema version (recorded in "dbversion.ini", not in user_version).
-- Tables and triggers that the upgrade adds or replaces stay here in their old form on purpose:
-- the upgrade is what makes them current, for new and old files alike.

PRAGMA page_size = 1024;
PRAGMA encoding = 'UTF-8';  -- rollback journal stays in its default "delete" mode

BEGIN TRANSACTION;

-- Chat messages and conversations ---------------------------------------------------------

CREATE TABLE sms_messages (
    message_id       integer      NOT NULL PRIMARY KEY AUTOINCREMENT,
    grouptalk        integer      DEFAULT (0),
    sms_address      varchar(20),
    real_address     varchar(20),
    sms_send_date    datetime,
    sms_deliver_date datetime,
    sms_text         varchar(500),
    sms_flag         integer,
    group_id         integer,
    simcardID        integer      NOT NULL DEFAULT (-1),
    totalPack        integer      NOT NULL DEFAULT (1),
    currentPack      integer      NOT NULL DEFAULT (1),
    refNumber        integer,
    percent          integer      DEFAULT (0),
    extra_phone_code varchar(10),
    uuid             varchar(50)
);

CREATE TABLE sms_group (
    groupid        INTEGER NOT NULL,
    newest_message INTEGER,
    err_count      INTEGER DEFAULT 0 NOT NULL,
    draft_count    INTEGER DEFAULT 0 NOT NULL,
    unread_count   INTEGER DEFAULT 0 NOT NULL,
    message_count  INTEGER DEFAULT 1 NOT NULL,
    topchat        INTEGER DEFAULT -1 NOT NULL,
    sms_Status     INTEGER DEFAULT -1 NOT NULL,
    at_status      INTEGER DEFAULT 0,
    shownikname    INTEGER DEFAULT -1,
    CONSTRAINT SMS_GROUP_PK PRIMARY KEY (groupid)
);

-- Friends, rooms, contacts -----------------------------------------------------------------

CREATE TABLE friend_list (
    account         TEXT(20) NOT NULL,
    additional_data TEXT,
    id              TEXT(20) NOT NULL,
    first_char      TEXT(4),
    name            TEXT,
    accepted        INTEGER,
    status          INTEGER,
    send_time       TEXT,
    accept_time     TEXT,
    unread          INTEGER,
    body            TEXT
);

CREATE TABLE grouptalk (
    ID               integer NOT NULL PRIMARY KEY,
    url_id           varchar NOT NULL,
    url_full         char,
    name             varchar NOT NULL,
    active           integer DEFAULT 0,
    pic_path         VARCHAR,
    meeting_id       INTEGER NOT NULL DEFAULT -1,
    type             INTEGER DEFAULT 0,
    audio_meeting_id INTEGER,
    join_time        DATETIME,
    shownikname      INTEGER DEFAULT -1
);

CREATE TABLE contact_grouptalk (
    id_grouptalk    integer PRIMARY KEY AUTOINCREMENT NOT NULL,
    room_url_full   varchar (1024) NOT NULL,
    member_url_full varchar (2048),
    member_url_id   varchar (64),
    member_name     char (128),
    active          integer NOT NULL DEFAULT (0),
    member_type     INTEGER
);

CREATE TABLE contacts (
    id               INTEGER NOT NULL PRIMARY KEY,
    name             varchar (20),
    sex              char,
    nickName         varchar (20),
    picname          varchar (9000000) DEFAULT NULL,
    phone1           varchar (20),
    phone2           varchar (20),
    address          varchar (20),
    zone             varchar (10),
    has_sip          char NOT NULL DEFAULT 0,
    phone3           VARCHAR (20),
    phone4           varchar (20),
    phone5           varchar (20),
    first_char       CHAR,
    pinyin           VARCHAR (20),
    has_phonebook    CHAR DEFAULT 0,
    from_friend      CHAR DEFAULT 0,
    to_friend        CHAR DEFAULT 0,
    invite_message   VARCHAR DEFAULT NULL,
    time_friend      DATETIME DEFAULT NULL,
    has_manual       CHAR DEFAULT 0,
    has_acquaintance CHAR DEFAULT 0,
    status           INTEGER DEFAULT (0)
);

CREATE INDEX phonenum_index ON contacts (phone1 ASC, phone2 ASC, address ASC, phone3 ASC, phone4 ASC, phone5 ASC);

CREATE TABLE sip_contacts (
    id            integer PRIMARY KEY AUTOINCREMENT NOT NULL,
    mobile        varchar UNIQUE NOT NULL,
    sipuri        varchar UNIQUE NOT NULL,
    online_status integer NOT NULL DEFAULT('0')
);

CREATE TABLE call_records (
    name       varchar(20),
    phone      varchar(20),
    start_time datetime DEFAULT(NULL),
    end_time   datetime DEFAULT(NULL),
    call_statu char,
    uuid       varchar(128)
);

CREATE TABLE corporate_book (
    sms_address VARCHAR (20) PRIMARY KEY,
    name        VARCHAR (30),
    phone       VARCHAR (20)
);

CREATE TABLE request (
    id              INTEGER PRIMARY KEY,
    request_phone   VARCHAR (20) NOT NULL,
    request_type    INTEGER NOT NULL,
    request_message VARCHAR (20)
);

CREATE TABLE MobileInfo (
    Areas     TEXT COLLATE NOCASE,
    MobileNum TEXT COLLATE NOCASE,
    AreaCode  TEXT COLLATE NOCASE,
    Types     TEXT COLLATE NOCASE,
    ID        INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE,
    PostCode  TEXT COLLATE NOCASE,
    Province  TEXT COLLATE NOCASE,
    City      TEXT COLLATE NOCASE,
    Operators TEXT COLLATE NOCASE
);

CREATE TABLE tvpictures (
    id         integer COLLATE NOCASE,
    canum      text COLLATE NOCASE,
    path       text COLLATE NOCASE,
    createtime datetime COLLATE NOCASE,
    title      char(128)
);

-- Tables kept from earlier releases; nothing reads or writes them any more. -----------------

CREATE TABLE emotions (
    id   INTEGER PRIMARY KEY,
    name TEXT,
    path TEXT
);

CREATE TABLE configprofile (
    id          INTEGER PRIMARY KEY,
    name        TEXT,
    isDefault   INTEGER,
    isBuildIn   INTEGER,
    sip_server  TEXT,
    sip_domain  TEXT
);

CREATE TABLE configaccount (
    id       INTEGER PRIMARY KEY,
    account  TEXT,
    password TEXT,
    profile  INTEGER
);

CREATE TABLE add_friend_message_status (
    id     INTEGER PRIMARY KEY,
    phone  TEXT,
    status INTEGER
);

CREATE TABLE _sms_messages_old_20181029 AS SELECT * FROM sms_messages WHERE 0;
CREATE TABLE _sms_messages_old_20181029_1 AS SELECT * FROM sms_messages WHERE 0;
CREATE TABLE _grouptalk_old_20181029 AS SELECT * FROM grouptalk WHERE 0;
CREATE TABLE _grouptalk_old_20181029_1 AS SELECT * FROM grouptalk WHERE 0;
CREATE TABLE grouptalk_old_20211026181816 AS SELECT * FROM grouptalk WHERE 0;

-- Views ------------------------------------------------------------------------------------

CREATE VIEW contact_with_sip_view AS
    SELECT contacts.*, sip_contacts.mobile, sip_contacts.sipuri, sip_contacts.online_status
    FROM contacts LEFT JOIN sip_contacts ON sip_contacts.mobile = contacts.phone1;

-- A call belongs to the contact one of whose numbers ends the called number exactly once.
-- When several contacts match, the first one is taken so that no call is listed twice.
CREATE VIEW call_records_detail_view AS
    SELECT c.id, c.has_sip, coalesce(nullif(c.nickName, ''), nullif(c.name, ''), c.phone1) AS name_contact,
           c.picname, c.sipuri AS sip, c.phone1, call_records.*
    FROM call_records LEFT JOIN contact_with_sip_view c ON c.id = (
        SELECT m.id FROM contact_with_sip_view m WHERE
               coalesce(nullif(m.sipuri, ''), '?') = substr(call_records.phone, length(replace(call_records.phone, m.sipuri, '')) + 1)
            OR coalesce(nullif(m.phone1, ''), '?') = substr(call_records.phone, length(replace(call_records.phone, m.phone1, '')) + 1)
            OR coalesce(nullif(m.phone2, ''), '?') = substr(call_records.phone, length(replace(call_records.phone, m.phone2, '')) + 1)
            OR coalesce(nullif(m.phone3, ''), '?') = substr(call_records.phone, length(replace(call_records.phone, m.phone3, '')) + 1)
            OR coalesce(nullif(m.phone4, ''), '?') = substr(call_records.phone, length(replace(call_records.phone, m.phone4, '')) + 1)
            OR coalesce(nullif(m.phone5, ''), '?') = substr(call_records.phone, length(replace(call_records.phone, m.phone5, '')) + 1)
        LIMIT 1);

-- Triggers that keep sms_group in step with sms_messages -------------------------------------
--
-- The "earlier group" of a new message is the conversation its address already has. Messages
-- that never got a conversation (statuses the triggers do not group) are skipped, so that one
-- of them at the head of an address does not split that address into several conversations;
-- of several conversations of one address the smallest id is the one. The indexes that the
-- connection adds answer both look-ups with one seek, so a stored message costs the same
-- whatever the history holds (GroupingTriggers in the program writes the same forms).

-- Old statuses: the upgrade replaces it with one that also groups revoked messages (sms_flag 2).
CREATE TRIGGER insertgroupforinsertreaded AFTER INSERT ON sms_messages
    WHEN (new.sms_flag=1 OR new.sms_flag=12 OR new.sms_flag=11) AND new.group_id IS NULL
     AND (SELECT min(group_id) FROM sms_messages WHERE sms_address=new.sms_address AND group_id IS NOT NULL AND message_id!=new.message_id) IS NULL
BEGIN
    INSERT INTO sms_group (newest_message,message_count) VALUES (new.message_id,1);
    UPDATE sms_messages SET group_id=(SELECT groupid FROM sms_group WHERE newest_message=new.message_id)
        WHERE message_id=new.message_id AND group_id IS NULL;
END;

-- Old statuses: the upgrade replaces it with one that also groups revoked messages (sms_flag 2).
CREATE TRIGGER updategroupforinsertreaded AFTER INSERT ON sms_messages
    WHEN (new.sms_flag=1 OR new.sms_flag=12 OR new.sms_flag=11) AND new.group_id IS NULL
     AND (SELECT min(group_id) FROM sms_messages WHERE sms_address=new.sms_address AND group_id IS NOT NULL AND message_id!=new.message_id) IS NOT NULL
BEGIN
    UPDATE sms_group SET newest_message=(SELECT message_id FROM sms_messages WHERE sms_address=new.sms_address
                                         ORDER BY sms_send_date DESC, message_id DESC LIMIT 1)
        WHERE groupid=(SELECT min(group_id) FROM sms_messages WHERE sms_address=new.sms_address AND group_id IS NOT NULL AND message_id!=new.message_id);
    UPDATE sms_messages SET group_id=(SELECT min(group_id) FROM sms_messages WHERE sms_address=new.sms_address AND group_id IS NOT NULL AND message_id!=new.message_id)
        WHERE message_id=new.message_id;
END;

-- Unread messages count towards the conversation's unread_count, except kick notices
-- (simcardID 9) and messages of rooms listed as type 1 in the old room table.
CREATE TRIGGER insertgroupforinsertunread AFTER INSERT ON sms_messages
    WHEN new.sms_flag=0 AND new.group_id IS NULL
     AND (SELECT min(group_id) FROM sms_messages WHERE sms_address=new.sms_address AND group_id IS NOT NULL AND message_id!=new.message_id) IS NULL
BEGIN
    INSERT INTO sms_group (newest_message,message_count,unread_count) VALUES (new.message_id,1,
        CASE WHEN new.simcardID=9 OR new.sms_address IN (SELECT url_id FROM grouptalk_old_20211026181816 WHERE type=1) THEN 0 ELSE 1 END);
    UPDATE sms_messages SET group_id=(SELECT groupid FROM sms_group WHERE newest_message=new.message_id)
        WHERE message_id=new.message_id AND group_id IS NULL;
END;

CREATE TRIGGER updategroupforinsert AFTER INSERT ON sms_messages
    WHEN new.sms_flag=0 AND new.group_id IS NULL
     AND (SELECT min(group_id) FROM sms_messages WHERE sms_address=new.sms_address AND group_id IS NOT NULL AND message_id!=new.message_id) IS NOT NULL
BEGIN
    UPDATE sms_group SET newest_message=(SELECT message_id FROM sms_messages WHERE sms_address=new.sms_address
                                         ORDER BY sms_send_date DESC, message_id DESC LIMIT 1),
                         unread_count=unread_count + CASE WHEN new.simcardID=9 OR new.sms_address IN (SELECT url_id FROM grouptalk_old_20211026181816 WHERE type=1) THEN 0 ELSE 1 END
        WHERE groupid=(SELECT min(group_id) FROM sms_messages WHERE sms_address=new.sms_address AND group_id IS NOT NULL AND message_id!=new.message_id);
    UPDATE sms_messages SET group_id=(SELECT min(group_id) FROM sms_messages WHERE sms_address=new.sms_address AND group_id IS NOT NULL AND message_id!=new.message_id)
        WHERE message_id=new.message_id;
END;

CREATE TRIGGER deletecontacts_Deletesip_contacts AFTER DELETE ON contacts
BEGIN
    DELETE FROM sip_contacts WHERE mobile IN (old.phone1, old.phone2, old.phone3, old.phone4, old.phone5);
END;

-- Shipped data -------------------------------------------------------------------------------
-- Both data sets below are synthetic placeholders: a deployment replaces them with its own.

INSERT INTO corporate_book (sms_address, name, phone) VALUES ('10000', 'Service desk', '4000000000');

-- 6276 seven-digit mobile prefixes, each with a three-character area code.
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 6275)
INSERT INTO MobileInfo (Areas, MobileNum, AreaCode, Types, PostCode, Province, City, Operators)
SELECT 'Area ' || (i % 90),
       printf('%07d', 1300000 + i * 17),
       printf('%03d', 10 + i % 90),
       'mobile',
       printf('%06d', 100000 + (i % 90) * 100),
       'Province ' || (i % 30),
       'City ' || (i % 90),
       CASE i % 3 WHEN 0 THEN 'Operator A' WHEN 1 THEN 'Operator B' ELSE 'Operator C' END
FROM n;

COMMIT;

ANALYZE;
