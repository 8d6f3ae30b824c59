import QtQuick 2.15
import com.korvane.softphone 1.0

// The main page's side of the JSON command API ("sdkInterface"): it answers the API's signals on
// the main thread and sends the page's own events (sign-in state, created meetings) to the API's
// listeners through eventNotify. The main page makes one.
Item {
    id: sdkControl

    // The page's location service, which "location_start" starts.
    property var locationService: null
    // The meetings asked for by "conference_create" whose creation is still awaited:
    // {name, number, pin, desc}.
    property var pendingConferences: []

    // The page's sign-in item and call control; without them the requests are only logged.
    property var signIn: null
    property var callControl: null

    // A "conference_launch" without a meeting: the page shows its meetings.
    signal openMeetingsPage()

    readonly property var meetingEngine: typeof MeetingEngine !== "undefined" ? MeetingEngine : null

    function sendDigits(code) {
        if (callControl)
            callControl.sendDtmf(String(code), phoneSettings.getDtmfConfiguration())
        else
            console.log("SdkControl: DTMF asked; no call control on this page")
    }

    function loginStatusEvent() {
        var status = gConfig.loginStatu
        return {
            "command": "login_status_changed",
            "login_status": status,
            "login_status_text": gConfig.getLoginStatuText(status)
        }
    }

    function notifyLoginStatus() {
        sdkInterface.eventNotify(loginStatusEvent())
    }

    function createConference(data) {
        if (!meetingEngine) {
            console.log("SdkControl: meetings are off, conference_create ignored")
            return
        }
        var extra = JSON.stringify({
            "launch_when_ready": data.launch_when_ready,
            "call_all": data.call_all,
            "screen_popup": 0
        })
        var asked = {
            "name": data.name === undefined ? "" : String(data.name),
            "number": data.call_number === undefined ? "" : String(data.call_number),
            "pin": data.password === undefined ? "" : String(data.password),
            "desc": data.desc === undefined ? "" : String(data.desc)
        }
        pendingConferences = pendingConferences.concat([asked])
        meetingEngine.createConference2(asked.name, MeetingRoom.Member, MeetingRoom.InOut, asked.number, asked.pin,
                                        asked.desc,
                                        data.video_resolution === undefined ? MeetingRoom.CLS_HD720P
                                                                            : Number(data.video_resolution),
                                        data.video_mediatype === undefined ? MeetingRoom.VideoMeeting
                                                                           : Number(data.video_mediatype),
                                        extra, data.members === undefined ? [] : data.members,
                                        data.orderType === undefined ? MeetingRoom.ORDER_NONE
                                                                     : Number(data.orderType))
    }

    // The awaited meeting of that name, which is awaited no more; null when none was.
    function takePending(name) {
        for (var i = 0; i < pendingConferences.length; ++i) {
            if (pendingConferences[i].name !== name)
                continue
            var rest = pendingConferences.slice()
            var found = rest.splice(i, 1)[0]
            pendingConferences = rest
            return found
        }
        return null
    }

    function launchConference(data) {
        var id = data && data.conf_id !== undefined ? Number(data.conf_id) : 0
        if (id > 0 && meetingEngine)
            meetingEngine.setCurrMeetingRooomId(id)
        else
            openMeetingsPage()
    }

    Connections {
        target: sdkInterface

        function onNewClientBound() { notifyLoginStatus() }

        function onLocationStart() {
            if (locationService)
                locationService.start()
            else
                console.log("SdkControl: no location service on this page")
        }

        function onConferences(req) {
            var data = req.data === undefined ? {} : req.data
            if (req.command === "conference_create")
                createConference(data)
            else if (req.command === "conference_launch")
                launchConference(data)
        }

        function onLogin(phonenum, passwd, isSIP, login_domain, renter_id, renter_name) {
            if (sdkControl.signIn)
                sdkControl.signIn.login(phonenum, passwd, isSIP, login_domain, renter_id, renter_name)
            else
                console.log("SdkControl: login asked for", phonenum, "; no sign-in item on this page")
        }
        function onReloginZorvik() {
            if (sdkControl.signIn)
                sdkControl.signIn.relogin()
            else
                console.log("SdkControl: sign-in again asked; no sign-in item on this page")
        }
        function onCmdDTMF(code) { sdkControl.sendDigits(code) }
    }

    Connections {
        target: gConfig
        function onLoginStatuChanged() { notifyLoginStatus() }
    }

    Connections {
        target: meetingEngine
        ignoreUnknownSignals: true
        // Meetings the pages create themselves are not the API's to report.
        function onCreateNewConference(id, name, zone, type, orderType, call_number, pin, desc, extra_data) {
            if (!takePending(name))
                return
            sdkInterface.eventNotify({"command": "conference_create", "id": id, "name": name, "desc": desc,
                                      "pin": pin})
        }
        function onCreateMeetingError(name) {
            if (takePending(name))
                console.log("SdkControl: the meeting asked for was not created")
        }
    }
}
