import QtQuick
import QtQuick.Controls
import "../designer"
import "../widgets"

// The settings menu.
Rectangle {
    id: root
    property string currentUserStr: "Default"
    property int currentUser: 0
    property alias backBtn: nav.btn
    property alias systemBtn: systemBtn
    property alias userBtn: userBtn
    property alias logBtn: logBtn
    property alias modulesBtn: modulesBtn
    property alias testLimitsBtn: testLimitsBtn
    property alias infoBtn: infoBtn
    property alias debugBtn: debugBtn
    property alias flipBtn: flipBtn
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor

    TopNavBar {
        id: nav
        state: "title"
        pageTitle: "Main Settings "
    }
    Grid {
        x: 20
        y: 110
        columns: 2
        spacing: 20
        WideBtn { id: systemBtn; objectName: "systemBtn"; width: 482; btnText: "System" }
        WideBtn { id: userBtn; objectName: "userBtn"; width: 482; btnText: "User" }
        WideBtn { id: logBtn; objectName: "logBtn"; width: 482; btnText: "Log" }
        Row {
            spacing: 20
            WideBtn { id: modulesBtn; objectName: "modulesBtn"; width: 231; btnText: "Modules" }
            WideBtn { id: testLimitsBtn; objectName: "testLimitsBtn"; width: 231; btnText: "Test Limits" }
        }
    }
    Text {
        x: 20
        y: 360
        text: "User: " + root.currentUserStr
        font: Constants.regularFont
        color: Constants.mainColor
    }
    SmallBtn {
        id: infoBtn
        objectName: "infoBtn"
        x: 20
        y: root.height - height - 20
        icon_path: "assets/info_light.svg"
        iconSize: 32
    }
    SmallWideBtn { id: debugBtn; visible: false; x: 300; y: 500; btnText: "Debug" }
    SmallWideBtn { id: flipBtn; visible: false; x: 540; y: 500; btnText: "Flip Screen" }
}
