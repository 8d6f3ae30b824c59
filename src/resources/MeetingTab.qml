import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQml.Models 2.15

// The meeting tab: the user's meetings, reloaded when the facade says the list changed; joining
// one answers its call without ringing. Beside the whole list: the rooms I created, those I am in
// and those I can join, each with its details; joining by number, creating and booking.
Pane {
    id: tab

    property var instanceMessage: null
    // The device's network rating, told to the meeting the user is in.
    property var networkQuality: null
    property var messageFormat: null
    property var phoneCall: null
    readonly property var engine: typeof MeetingEngine !== "undefined" ? MeetingEngine : null
    readonly property var pttService: typeof PttService !== "undefined" ? PttService : null
    // The push-to-talk module is on.
    readonly property bool pttOn: pttService !== null && customizedVersion.getNeedPtt()
    // What the page last said about entering a meeting.
    property string said: ""
    // The user is in the current meeting: entered, and neither left nor off its call since. Its
    // call, once seen, is the proof: when it ends the user is no longer in the meeting.
    property bool inMeeting: false
    property bool meetingCallSeen: false

    // The user's calls into the current meeting, read once the call list has settled.
    function meetingCallsChanged() {
        if (!engine)
            return
        var up = false
        for (var i = 0; i < meetingCalls.count; ++i) {
            var watched = meetingCalls.objectAt(i)
            if (watched && watched.live && watched.confId === engine.currentMeeting.id)
                up = true
        }
        if (up) {
            meetingCallSeen = true
        } else if (meetingCallSeen) {
            meetingCallSeen = false
            if (inMeeting) {
                inMeeting = false
                said = qsTr("会议通话已结束，你已不在会议中")
            }
        }
    }

    function reload() {
        if (engine)
            engine.getMeetingList()
    }

    function join(roomId) {
        if (!engine || !(roomId > 0))
            return false
        engine.setMeetingAutoAnswer(String(roomId))
        engine.setCurrMeetingRooomId(roomId)
        return true
    }

    function showDetail(roomId) {
        detail.show(roomId)
    }

    // From a shared meeting in a chat, or by the user.
    function openJoinForm(number, password) {
        joinForm.openWith(number, password)
    }

    function openForm(mode) {
        meetingForm.openFor(mode, null)
    }

    ColumnLayout {
        anchors.fill: parent
        // The title, then the buttons, wrapping onto another line rather than squeezing either.
        Flow {
            Layout.fillWidth: true
            spacing: 6
            Label {
                objectName: "meetingTitle"
                font.bold: true
                height: reloadButton.implicitHeight
                verticalAlignment: Text.AlignVCenter
                rightPadding: 12
                text: qsTr("我的会议")
            }
            Button {
                objectName: "meetingCurrent"
                text: qsTr("当前会议")
                visible: tab.inMeeting && tab.engine !== null && tab.engine.currentMeeting.id > 0
                onClicked: roomView.openRoom()
            }
            Button {
                objectName: "meetingJoinByNumber"
                text: qsTr("会议号入会")
                onClicked: tab.openJoinForm("", "")
            }
            Button {
                objectName: "meetingCreate"
                text: qsTr("创建会议")
                onClicked: tab.openForm("create")
            }
            Button {
                objectName: "meetingBook"
                text: qsTr("预约会议")
                onClicked: tab.openForm("book")
            }
            Button {
                objectName: "meetingCreateChannel"
                text: qsTr("创建频道")
                visible: tab.pttOn
                onClicked: tab.openForm("channel")
            }
            Button {
                objectName: "meetingChannelConsole"
                text: qsTr("频道管理")
                visible: tab.pttOn
                onClicked: channelConsole.start()
            }
            Button {
                id: reloadButton
                objectName: "meetingsReload"
                text: qsTr("刷新")
                onClicked: tab.reload()
            }
        }
        Label {
            objectName: "meetingSaid"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            visible: text !== ""
            textFormat: Text.PlainText
            text: tab.said
        }
        TabBar {
            id: lists
            objectName: "meetingLists"
            Layout.fillWidth: true
            TabButton { objectName: "meetingListAll"; text: qsTr("全部") }
            TabButton { objectName: "meetingListCreated"; text: qsTr("我创建的") }
            TabButton { objectName: "meetingListJoined"; text: qsTr("我加入的") }
            TabButton { objectName: "meetingListCanJoin"; text: qsTr("可加入的") }
            TabButton { objectName: "meetingListHistory"; text: qsTr("历史会议") }
            // The history is read when it is shown.
            onCurrentIndexChanged: if (currentIndex === 4) historyPage.reload()
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: lists.currentIndex
            ColumnLayout {
                Label {
                    visible: meetings.count === 0
                    text: qsTr("没有会议")
                }
                ListView {
                    id: meetings
                    objectName: "meetings"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: tab.engine ? tab.engine.confList : null
                    delegate: ItemDelegate {
                        width: ListView.view.width
                        objectName: "meeting_" + model.id
                        contentItem: RowLayout {
                            Label {
                                objectName: "meetingName"
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                text: String(model.name)
                            }
                            Label {
                                textFormat: Text.PlainText
                                text: String(model.call_number)
                            }
                            Label {
                                text: model.running ? qsTr("进行中") : qsTr("未开始")
                            }
                            Button {
                                objectName: "meetingJoin"
                                text: qsTr("加入")
                                onClicked: tab.join(Number(model.id))
                            }
                        }
                        onClicked: tab.showDetail(Number(model.id))
                    }
                }
            }
            MeetingRoomList {
                objectName: "createdMeetings"
                model: tab.engine ? tab.engine.confCreateList : null
                onDetailRequested: tab.showDetail(roomId)
                onJoinRequested: tab.join(roomId)
            }
            MeetingRoomList {
                objectName: "joinedMeetings"
                model: tab.engine ? tab.engine.confJoinList : null
                onDetailRequested: tab.showDetail(roomId)
                onJoinRequested: tab.join(roomId)
            }
            MeetingRoomList {
                objectName: "canJoinMeetings"
                model: tab.engine ? tab.engine.confCanJoinList : null
                onDetailRequested: tab.showDetail(roomId)
                onJoinRequested: tab.join(roomId)
            }
            MeetingHistory {
                id: historyPage
                objectName: "meetingHistory"
                engine: tab.engine
            }
        }
    }

    MeetingDetail {
        id: detail
        engine: tab.engine
        instanceMessage: tab.instanceMessage
        onJoinRequested: tab.join(roomId)
        onModifyRequested: meetingForm.openFor("modify", detail.room)
    }

    MeetingJoinForm {
        id: joinForm
        engine: tab.engine
    }

    MeetingRoomView {
        id: roomView
        engine: tab.engine
        instanceMessage: tab.instanceMessage
        networkQuality: tab.networkQuality
        messageFormat: tab.messageFormat
        phoneCall: tab.phoneCall
        onMeetingJoinRequested: tab.openJoinForm(number, password)
        onLeft: {
            tab.inMeeting = false
            tab.meetingCallSeen = false
            tab.said = qsTr("已退出会议")
        }
    }

    Instantiator {
        id: meetingCalls
        model: tab.phoneCall ? tab.phoneCall.activeCallList : null
        delegate: QtObject {
            readonly property var call: model.call
            readonly property bool live: call !== null && call.m_isConference && Number(call.state) !== 6
            readonly property int confId: call !== null ? call.conf_id : -1
            onLiveChanged: Qt.callLater(tab.meetingCallsChanged)
            onConfIdChanged: Qt.callLater(tab.meetingCallsChanged)
        }
        onObjectAdded: Qt.callLater(tab.meetingCallsChanged)
        onObjectRemoved: Qt.callLater(tab.meetingCallsChanged)
    }

    ChannelConsole {
        id: channelConsole
    }

    MeetingForm {
        id: meetingForm
        engine: tab.engine
        instanceMessage: tab.instanceMessage
        pttService: tab.pttService
    }

    Connections {
        target: tab.engine
        function onCurrentMeetingSwitched(isSuccess, roomId) {
            tab.said = isSuccess ? qsTr("已进入会议") : qsTr("进入会议失败")
            tab.inMeeting = isSuccess
            tab.meetingCallSeen = false
            Qt.callLater(tab.meetingCallsChanged)
            if (isSuccess)
                roomView.openRoom()
        }
        function onConferenceChangeFailed(roomId, deletion, reason) {
            tab.said = deletion ? qsTr("删除会议失败：%1").arg(reason) : qsTr("修改会议失败：%1").arg(reason)
        }
    }

    Connections {
        target: tab.instanceMessage
        function onUpdageMeetingList() { tab.reload() }
    }

    Component.onCompleted: reload()
}
