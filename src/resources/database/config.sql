-- Server-profile database "config.sqlite": the template copied to the data location at the first
-- start (and afresh when the installation asks for a new start).
--
-- The rows below are placeholders for deployment data: every host lies under example.invalid and
-- must be replaced by the operator's servers when an installation is packaged. Profiles 1 to 10 are
-- built in, 11 to 18 are site profiles; profile 2 is the default. Editions that bring their own
-- default switch to profile 14 or 18 at their first start.

BEGIN TRANSACTION;

CREATE TABLE configprofile (
    id integer PRIMARY KEY COLLATE NOCASE NOT NULL,
    profile_name text COLLATE NOCASE,
    directsip bool DEFAULT (0),
    sip_proxy char (128),
    sip_proxy_port int,
    sip_domain char (128),
    sip_auth_with_doman bool DEFAULT (0),
    im_server char (128),
    im_server_port int,
    ass_server char (128),
    ass_server_port int,
    push_server char (128),
    push_server_port int,
    isBuildIn bool,
    isDefault bool,
    useIMS3GPP bool DEFAULT ('0'),
    appServerBaseUrl varchar (128),
    sipTransPort char (128),
    meet_server CHAR (128),
    meet_server_port INT
);

INSERT INTO configprofile (id, profile_name, directsip, sip_proxy, sip_proxy_port, sip_domain, sip_auth_with_doman,
    im_server, im_server_port, ass_server, ass_server_port, push_server, push_server_port, isBuildIn, isDefault,
    useIMS3GPP, appServerBaseUrl, sipTransPort, meet_server, meet_server_port)
VALUES
    (1, 'Operator 1', 0, 'sip.p1.example.invalid', 5060, 'p1.example.invalid', 1, 'im.p1.example.invalid', 5222, 'as.p1.example.invalid', 5070,
     'push.p1.example.invalid', 1883, 1, 0, 0, 'http://app.p1.example.invalid:8080/', 'UDP', 'meet.p1.example.invalid', 8443),
    (2, 'Operator 2', 0, 'sip.p2.example.invalid', 5060, 'p2.example.invalid', 1, 'im.p2.example.invalid', 5222, 'as.p2.example.invalid', 5070,
     'push.p2.example.invalid', 1883, 1, 1, 0, 'http://app.p2.example.invalid:8080/', 'UDP', 'meet.p2.example.invalid', 8443),
    (3, 'Operator 3', 0, 'sip.p3.example.invalid', 5060, 'p3.example.invalid', 1, 'im.p3.example.invalid', 5222, 'as.p3.example.invalid', 5070,
     'push.p3.example.invalid', 1883, 1, 0, 0, 'http://app.p3.example.invalid:8080/', 'TCP', 'meet.p3.example.invalid', 8443),
    (4, 'Operator 4', 0, 'sip.p4.example.invalid', 5060, 'p4.example.invalid', 1, 'im.p4.example.invalid', 5222, 'as.p4.example.invalid', 5070,
     'push.p4.example.invalid', 1883, 1, 0, 0, 'http://app.p4.example.invalid:8080/', 'UDP', 'meet.p4.example.invalid', 8443),
    (5, 'Operator 5', 0, 'sip.p5.example.invalid', 5060, 'p5.example.invalid', 1, 'im.p5.example.invalid', 5222, 'as.p5.example.invalid', 5070,
     'push.p5.example.invalid', 1883, 1, 0, 0, 'http://app.p5.example.invalid:8080/', 'UDP', 'meet.p5.example.invalid', 8443),
    (6, 'Operator 6', 0, 'sip.p6.example.invalid', 5060, 'p6.example.invalid', 1, 'im.p6.example.invalid', 5222, 'as.p6.example.invalid', 5070,
     'push.p6.example.invalid', 1883, 1, 0, 0, 'http://app.p6.example.invalid:8080/', 'UDP', 'meet.p6.example.invalid', 8443),
    (7, 'Operator 7', 0, 'sip.p7.example.invalid', 5060, 'p7.example.invalid', 1, 'im.p7.example.invalid', 5222, 'as.p7.example.invalid', 5070,
     'push.p7.example.invalid', 1883, 1, 0, 0, 'http://app.p7.example.invalid:8080/', 'TCP', 'meet.p7.example.invalid', 8443),
    (8, 'Operator 8', 0, 'sip.p8.example.invalid', 5060, 'p8.example.invalid', 1, 'im.p8.example.invalid', 5222, 'as.p8.example.invalid', 5070,
     'push.p8.example.invalid', 1883, 1, 0, 0, 'http://app.p8.example.invalid:8080/', 'UDP', 'meet.p8.example.invalid', 8443),
    (9, 'Operator 9', 1, 'sip.p9.example.invalid', 5060, 'p9.example.invalid', 1, 'im.p9.example.invalid', 5222, 'as.p9.example.invalid', 5070,
     'push.p9.example.invalid', 1883, 1, 0, 0, 'http://app.p9.example.invalid:8080/', 'UDP', 'meet.p9.example.invalid', 8443),
    (10, 'Operator 10', 0, 'sip.p10.example.invalid', 5060, 'p10.example.invalid', 1, 'im.p10.example.invalid', 5222, 'as.p10.example.invalid', 5070,
     'push.p10.example.invalid', 1883, 1, 0, 0, 'http://app.p10.example.invalid:8080/', 'UDP', 'meet.p10.example.invalid', 8443),
    (11, 'Site 11', 0, 'sip.p11.example.invalid', 5060, 'p11.example.invalid', 1, 'im.p11.example.invalid', 5222, 'as.p11.example.invalid', 5070,
     'push.p11.example.invalid', 1883, NULL, NULL, 0, 'http://app.p11.example.invalid:8080/', 'UDP', 'meet.p11.example.invalid', 8443),
    (12, 'Site 12', 0, 'sip.p12.example.invalid', 5060, 'p12.example.invalid', 1, 'im.p12.example.invalid', 5222, 'as.p12.example.invalid', 5070,
     'push.p12.example.invalid', 1883, NULL, NULL, 0, 'http://app.p12.example.invalid:8080/', 'UDP', 'meet.p12.example.invalid', 8443),
    (13, 'Site 13', 0, 'sip.p13.example.invalid', 5060, 'p13.example.invalid', 1, 'im.p13.example.invalid', 5222, 'as.p13.example.invalid', 5070,
     'push.p13.example.invalid', 1883, NULL, NULL, 0, 'http://app.p13.example.invalid:8080/', 'UDP', 'meet.p13.example.invalid', 8443),
    (14, 'Site 14', 0, 'sip.p14.example.invalid', 5060, 'p14.example.invalid', 1, 'im.p14.example.invalid', 5222, 'as.p14.example.invalid', 5070,
     'push.p14.example.invalid', 1883, NULL, NULL, 0, 'http://app.p14.example.invalid:8080/', 'TCP', 'meet.p14.example.invalid', 8443),
    (15, 'Site 15', 0, 'sip.p15.example.invalid', 5060, 'p15.example.invalid', 1, 'im.p15.example.invalid', 5222, 'as.p15.example.invalid', 5070,
     'push.p15.example.invalid', 1883, NULL, NULL, 0, 'http://app.p15.example.invalid:8080/', 'UDP', 'meet.p15.example.invalid', 8443),
    (16, 'Site 16', 0, 'sip.p16.example.invalid', 5060, 'p16.example.invalid', 1, 'im.p16.example.invalid', 5222, 'as.p16.example.invalid', 5070,
     'push.p16.example.invalid', 1883, NULL, NULL, 0, 'http://app.p16.example.invalid:8080/', 'UDP', 'meet.p16.example.invalid', 8443),
    (17, 'Site 17', 0, 'sip.p17.example.invalid', 5060, 'p17.example.invalid', 1, 'im.p17.example.invalid', 5222, 'as.p17.example.invalid', 5070,
     'push.p17.example.invalid', 1883, NULL, NULL, 0, 'http://app.p17.example.invalid:8080/', 'UDP', 'meet.p17.example.invalid', 8443),
    (18, 'Site 18', 0, 'sip.p18.example.invalid', 5060, 'p18.example.invalid', 1, 'im.p18.example.invalid', 5222, 'as.p18.example.invalid', 5070,
     'push.p18.example.invalid', 1883, NULL, NULL, 0, 'http://app.p18.example.invalid:8080/', 'UDP', 'meet.p18.example.invalid', 8443);

COMMIT;
