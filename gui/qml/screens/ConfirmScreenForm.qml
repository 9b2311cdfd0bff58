import QtQuick
import QtQuick.Controls
import "../designer"
import "../widgets"

// The confirm screen's layout: question, progress with picture and countdown, result.
Rectangle {
    id: root
    property string titleText: ""
    property string questionText: ""
    property string progressText: ""
    property string resultText: ""
    property string debugText: ""
    property string elapsedText: "-:--"
    property string debugJson: ""
    property bool resultSuccess: false
    property bool showDebug: false
    property bool showAdmin: false
    property string picture: ""
    property alias yesBtn: yesBtn
    property alias noBtn: noBtn
    property alias cancelBtn: cancelBtn
    property alias dismissBtn: dismissBtn
    property alias debugBtn: debugBtn
    property alias startArea: startArea
    property alias progressArea: progressArea
    property alias resultArea: resultArea
    property alias countdown: countdown
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor

    TopNavBar {
        id: nav
        state: "title"
        pageTitle: root.titleText
        btn.visible: false
    }
    Item {
        id: startArea
        objectName: "startArea"
        anchors.fill: parent
        visible: false
        Text {
            objectName: "questionText"
            x: 80
            y: 110
            width: root.width - 160
            height: 360
            text: root.questionText
            font: Constants.largeFont
            fontSizeMode: Text.VerticalFit
            minimumPixelSize: 18
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: Constants.mainColor
        }
        SmallWideBtn { id: yesBtn; objectName: "yesBtn"; x: 272; y: 520; width: 220; btnText: "Yes" }
        SmallWideBtn { id: noBtn; objectName: "noBtn"; x: 532; y: 520; width: 220; btnText: "No" }
    }
    Item {
        id: progressArea
        objectName: "progressArea"
        anchors.fill: parent
        visible: false
        Text {
            objectName: "progressText"
            x: 40
            y: 90
            width: root.width - 80
            text: root.progressText
            font: Constants.largeFont
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Constants.mainColor
        }
        Image {
            objectName: "functionPicture"
            x: (root.width - width) / 2
            y: 170
            width: 380
            height: 200
            sourceSize.width: 380
            sourceSize.height: 200
            source: root.picture
            visible: root.picture !== ""
        }
        SmallWideBtn { id: cancelBtn; objectName: "cancelBtn"; x: 402; y: 520; width: 220; btnText: "Cancel" }
    }
    Item {
        id: resultArea
        objectName: "resultArea"
        anchors.fill: parent
        visible: false
        Image {
            objectName: "resultMark"
            x: (root.width - width) / 2
            y: 90
            width: 160
            height: 160
            sourceSize.width: 160
            sourceSize.height: 160
            source: root.resultSuccess ? "../widgets/assets/check_large.svg" : "../widgets/assets/cross_large.svg"
        }
        Text {
            objectName: "resultText"
            x: 60
            y: 270
            width: root.width - 120
            height: 230
            text: root.resultText
            font: Constants.semiLargeFont
            fontSizeMode: Text.VerticalFit
            minimumPixelSize: 14
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Constants.mainColor
        }
        SmallWideBtn { id: dismissBtn; objectName: "dismissBtn"; x: 402; y: 520; width: 220; btnText: "Dismiss" }
    }
    Rectangle {
        id: countdown
        objectName: "countdown"
        x: Constants.leftMargin
        y: root.height - height - Constants.bottomMargin
        width: 240
        height: 50
        radius: 8
        color: Constants.mainColor
        visible: false
        Image {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            source: "../widgets/assets/clock_light.svg"
            sourceSize.width: 30
            sourceSize.height: 30
        }
        Text {
            x: 50
            anchors.verticalCenter: parent.verticalCenter
            text: "Remaining"
            font: Constants.regularFont
            color: Constants.fontDefaultColor
        }
        Text {
            objectName: "elapsedText"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: root.elapsedText
            font: Constants.regularFont
            color: Constants.activeColor
        }
    }
    SmallWideBtn {
        id: debugBtn
        objectName: "debugBtn"
        x: root.width - width - Constants.leftMargin
        y: root.height - height - Constants.bottomMargin
        width: 180
        btnText: "Show Debug"
        visible: root.showAdmin || root.showDebug
    }
    // The debug and admin views over the middle of the screen.
    Rectangle {
        objectName: "debugView"
        x: 40
        y: 75
        width: root.width - 80
        height: 430
        radius: 8
        color: "#FFFFFF"
        border.width: 2
        border.color: Constants.mainColor
        visible: root.showDebug || (root.showAdmin && root.debugText !== "")
        ScrollView {
            anchors.fill: parent
            anchors.margins: 8
            clip: true
            TextArea {
                readOnly: true
                text: root.showDebug ? root.debugJson : root.debugText
                font.family: "monospace"
                font.pixelSize: 13
                background: null
            }
        }
    }
}
