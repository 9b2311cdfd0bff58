import QtQuick
import QtQuick.Controls
import "../designer"
import "../widgets"
import BackEnd 1.0

// The system reset: asks, resets (the configuration files are rewritten as well at
// level Debug) and tells how it went.
Rectangle {
    id: root
    property int currentUser: 0  // the login level (2 Debug)
    property string resetState: "Confirm"  // Confirm, Resetting, Success, Fail
    property string failText: ""
    // Lets "Resetting" reach the screen before the reset holds the interface.
    property int resetDelayMs: 100
    readonly property string confirmText: "Would You Like to Reset Your Dorn? This will Delete all Logs and Reset any Settings to Default."
    readonly property string resettingText: "Resetting system, please wait..."
    readonly property string successText: "Reset Successful! Please Reboot your Dorn to Complete the Reset."
    property alias backBtn: nav.btn
    property alias yesBtn: yesBtn
    property alias noBtn: noBtn
    property alias dismissBtn: dismissBtn
    signal backClicked()
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor

    function reset_page() {
        resetTimer.stop()
        resetState = "Confirm"
        failText = ""
    }
    function doReset() {
        const r = root.currentUser === 2 ? BackEnd.rewrite_system_cfgs() : BackEnd.reset_system()
        if (r === "") {
            resetState = "Success"
        } else {
            failText = r
            resetState = "Fail"
        }
    }

    TopNavBar {
        id: nav
        state: "title"
        pageTitle: "Reset System Settings"
        showTime: false
        btn.visible: root.resetState !== "Resetting"
    }
    Connections {
        target: nav.btn
        function onClicked() { root.backClicked() }
    }
    Timer {
        id: resetTimer
        interval: root.resetDelayMs
        onTriggered: root.doReset()
    }
    Image {
        x: (root.width - width) / 2
        y: 100
        width: 160
        height: 160
        sourceSize.width: 160
        sourceSize.height: 160
        visible: root.resetState === "Success" || root.resetState === "Fail"
        source: root.resetState === "Success" ? "../widgets/assets/check_large.svg" : "../widgets/assets/cross_large.svg"
    }
    Text {
        id: message
        objectName: "resetText"
        x: 80
        y: root.resetState === "Success" || root.resetState === "Fail" ? 290 : 180
        width: root.width - 160
        height: 210
        text: root.resetState === "Confirm" ? root.confirmText
              : root.resetState === "Resetting" ? root.resettingText
              : root.resetState === "Success" ? root.successText : root.failText
        font: Constants.largeFont
        fontSizeMode: Text.VerticalFit
        minimumPixelSize: 18
        color: Constants.mainColor
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }
    BusyIndicator {
        objectName: "resetBusy"
        x: (root.width - width) / 2
        y: 320
        width: 90
        height: 90
        running: root.resetState === "Resetting"
        visible: running
    }
    SmallWideBtn {
        id: yesBtn
        objectName: "yesBtn"
        x: 272
        y: 520
        width: 220
        visible: root.resetState === "Confirm"
        btnText: "Yes"
        onClicked: {
            root.resetState = "Resetting"
            resetTimer.restart()
        }
    }
    SmallWideBtn {
        id: noBtn
        objectName: "noBtn"
        x: 532
        y: 520
        width: 220
        visible: root.resetState === "Confirm"
        btnText: "No"
        onClicked: root.backClicked()
    }
    SmallWideBtn {
        id: dismissBtn
        objectName: "dismissBtn"
        x: 402
        y: 520
        width: 220
        visible: root.resetState === "Success" || root.resetState === "Fail"
        btnText: "Dismiss"
        onClicked: root.backClicked()
    }
}
