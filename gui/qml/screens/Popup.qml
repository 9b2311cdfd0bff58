import QtQuick
import QtQuick.Controls
import "../designer"
import "../widgets"

// A full-screen message with a check mark or a cross and up to two buttons; with
// one text empty the other button stands alone in the middle.
Rectangle {
    id: root
    property string pageTitle: ""
    property string popupString: ""
    property string okBtnText: "Yes"
    property string dismissBtnText: "No"
    property bool success: true
    property alias backBtn: nav.btn
    property alias okBtn: okBtn
    property alias dismissBtn: dismissBtn
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor

    TopNavBar {
        id: nav
        state: "title"
        pageTitle: root.pageTitle
        showTime: false
    }
    Image {
        id: mark
        objectName: "popupMark"
        x: (root.width - width) / 2
        y: 100
        width: 160
        height: 160
        sourceSize.width: 160
        sourceSize.height: 160
        source: root.success ? "../widgets/assets/check_large.svg" : "../widgets/assets/cross_large.svg"
    }
    Text {
        id: message
        objectName: "popupText"
        x: 60
        y: 305
        width: root.width - 120
        height: okBtn.y - y - 10
        text: root.popupString
        font: Constants.largeFont
        fontSizeMode: Text.VerticalFit
        minimumPixelSize: 18
        color: Constants.mainColor
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }
    SmallWideBtn {
        id: okBtn
        objectName: "okBtn"
        width: 220
        height: 50
        y: 520
        x: root.dismissBtnText === "" ? 402 : 272
        visible: root.okBtnText !== ""
        btnText: root.okBtnText
    }
    SmallWideBtn {
        id: dismissBtn
        objectName: "dismissBtn"
        width: 220
        height: 50
        y: 520
        x: root.okBtnText === "" ? 402 : 532
        visible: root.dismissBtnText !== ""
        btnText: root.dismissBtnText
    }
}
