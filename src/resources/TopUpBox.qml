import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.pay 1.0

// Topping up a calling account: the order goes to the payment thread, whose result is shown; a
// run that ends without one means no payment service answered on this computer.
GroupBox {
    id: box

    property bool paying: false
    property bool answered: false
    property string message: ""
    property bool problem: false

    title: qsTr("充值")

    onVisibleChanged: if (visible && topUpNumber.text === "") topUpNumber.text = String(gConfig.phone)

    function say(words, isProblem) {
        message = words
        problem = isProblem
        Qt.callLater(showMessage)
    }

    // The answer comes below the pay button, which may sit at the window's bottom edge: the page
    // is scrolled to show it.
    function showMessage() {
        var flickable = box.parent
        while (flickable && (flickable.contentY === undefined || flickable.contentItem === undefined))
            flickable = flickable.parent
        if (!flickable || !topUpMessage.visible)
            return
        var top = topUpMessage.mapToItem(flickable.contentItem, 0, 0).y
        var bottom = top + topUpMessage.height
        if (bottom > flickable.contentY + flickable.height)
            flickable.contentY = Math.max(0, Math.min(bottom - flickable.height,
                                                      flickable.contentHeight - flickable.height))
        else if (top < flickable.contentY)
            flickable.contentY = top
    }

    function pay() {
        var number = topUpNumber.text.trim()
        var amount = topUpAmount.text.trim()
        if (number === "" || !(Number(amount) > 0)) {
            say(qsTr("充值：请填写要充值的号码和大于0的金额。"), true)
            return
        }
        order.tradeno = number
        order.subject = topUpSubject.text.trim() !== "" ? topUpSubject.text.trim() : qsTr("话费充值")
        order.content = order.subject
        order.price = amount
        order.payway = topUpWay.currentIndex
        order.payorder = payment.createOrdernum(number)
        answered = false
        paying = true
        say(qsTr("正在等待支付结果…"), false)
        payment.startThread(order, PayThread.PayInheritPriority)
    }

    PayData {
        id: order
    }

    PayThread {
        id: payment
        onGetPayResult: {
            box.answered = true
            box.say(qsTr("支付结果：%1").arg(result), false)
        }
        onFinished: {
            box.paying = false
            if (!box.answered)
                box.say(qsTr("没有支付服务应答：本机上无法完成支付。"), true)
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        TextField {
            id: topUpNumber
            objectName: "topUpNumber"
            Layout.fillWidth: true
            placeholderText: qsTr("充值号码")
            Accessible.name: placeholderText
            // The signed-in number has no change signal: taken when the box is made and each time
            // it shows, unless the user typed another.
            Component.onCompleted: text = String(gConfig.phone)
            onAccepted: box.pay()
        }
        TextField {
            id: topUpSubject
            objectName: "topUpSubject"
            Layout.fillWidth: true
            placeholderText: qsTr("充值说明")
            Accessible.name: placeholderText
            onAccepted: box.pay()
        }
        TextField {
            id: topUpAmount
            objectName: "topUpAmount"
            Layout.fillWidth: true
            placeholderText: qsTr("金额（元）")
            Accessible.name: placeholderText
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onAccepted: box.pay()
        }
        ComboBox {
            id: topUpWay
            objectName: "topUpWay"
            Layout.fillWidth: true
            model: [qsTr("支付宝"), qsTr("微信支付")]
            Accessible.name: qsTr("支付方式")
        }
        Button {
            objectName: "topUpPay"
            text: box.paying ? qsTr("正在支付…") : qsTr("支付")
            enabled: !box.paying
            onClicked: box.pay()
        }
        Label {
            id: topUpMessage
            objectName: "topUpMessage"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: box.problem ? "firebrick" : palette.text
            text: box.message
            visible: text !== ""
        }
    }
}
