import QtQuick
import QtQuick.Controls
import "../designer"
import BackEnd 1.0

// The bar at the top: settings (or back), the four function buttons and the clock;
// state "title" shows a page title instead of the functions.
Item {
    id: root
    property bool testBtnsVisible: true
    property bool showTime: true
    property alias btn: settingsBtn
    property alias pumpBackBtn: pumpBackBtn
    property alias evacHoseBtn: evacHoseBtn
    property alias evacBagBtn: evacBagBtn
    property alias leakCheckBtn: leakCheckBtn
    property alias pageTitle: title.text
    property alias clockText: clock.text
    width: 1024
    height: 62.5

    SmallBtn {
        id: settingsBtn
        objectName: "settingsBtn"
        x: Constants.leftMargin
        y: Constants.topMargin
        icon_path: root.state === "title" ? "assets/back_icon_light.svg" : "assets/cog_light.svg"
        iconSize: 30
        visible: root.testBtnsVisible || root.state === "title"
    }
    Row {
        id: functions
        x: 148
        y: Constants.topMargin
        spacing: 10
        visible: root.testBtnsVisible && root.state !== "title"
        SmallWideBtn { id: pumpBackBtn; objectName: "pumpBackBtn"; width: 142.81; btnText: "Pump Back" }
        SmallWideBtn { id: evacHoseBtn; objectName: "evacHoseBtn"; width: 142.81; btnText: "Evac Hose" }
        SmallWideBtn { id: evacBagBtn; objectName: "evacBagBtn"; width: 142.81; btnText: "Evac Bag" }
        SmallWideBtn { id: leakCheckBtn; objectName: "leakCheckBtn"; width: 142.81; btnText: "Leak Check" }
    }
    Text {
        id: title
        x: settingsBtn.visible ? 90 : Constants.leftMargin
        y: Constants.topMargin
        height: 50
        width: clock.visible ? clock.x - x - 10 : root.width - x - Constants.leftMargin
        visible: root.state === "title"
        font: Constants.largeFont
        color: Constants.mainColor
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    Text {
        id: clock
        anchors.right: parent.right
        anchors.rightMargin: Constants.leftMargin
        y: Constants.topMargin
        height: 50
        visible: root.showTime
        font: Constants.semiLargeFont
        color: Constants.mainColor
        verticalAlignment: Text.AlignVCenter
        text: Qt.formatTime(BackEnd.clock_now(), "hh:mm A")
    }
    Timer {
        interval: 1000
        running: root.showTime
        repeat: true
        onTriggered: clock.text = Qt.formatTime(BackEnd.clock_now(), "hh:mm A")
    }
    states: State { name: "title" }
}
