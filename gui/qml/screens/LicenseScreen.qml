import QtQuick
import QtQuick.Controls
import BackEnd 1.0
import "../designer"
import "../widgets"

// The licence notices of the components the program is built with, read from the
// program's resources; one scrolling text moved by its bar.
Rectangle {
    id: root
    // The notices file among the program's resources.
    property string source: "notices.txt"
    property alias backBtn: nav.btn
    property alias pageTitle: nav.pageTitle
    property alias view: view
    property alias noticesText: notices.text
    property alias scrollBar: bar
    signal backClicked()
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor

    function load() {
        const t = BackEnd.read_notices(root.source)
        notices.text = t !== "" ? t : "The licence notices could not be read."
    }
    Component.onCompleted: load()
    // Each visit starts at the top.
    onVisibleChanged: if (visible) view.contentY = 0

    TopNavBar {
        id: nav
        state: "title"
        pageTitle: "Software Licenses"
    }
    Connections {
        target: nav.btn
        function onClicked() { root.backClicked() }
    }
    Rectangle {
        id: frame
        x: Constants.leftMargin
        y: 80
        width: root.width - 2 * Constants.leftMargin - 30
        height: root.height - y - Constants.bottomMargin - 10
        radius: 8
        color: "#FFFFFF"
        border.width: 2
        border.color: Constants.mainColor
    }
    Flickable {
        id: view
        objectName: "noticesView"
        x: frame.x + 12
        y: frame.y + 8
        width: frame.width - 24
        height: frame.height - 16
        contentWidth: width
        contentHeight: notices.height
        clip: true
        // Flicking a turned Flickable misbehaves in this toolkit version: the bar moves it.
        maximumFlickVelocity: 0
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ZULScrollbar {
            id: bar
            parent: root
            x: frame.x + frame.width + 10
            y: frame.y
            height: frame.height
            containerHeight: frame.height
            minimumSize: 0.08
            visible: view.contentHeight > view.height + 1
        }
        Text {
            id: notices
            objectName: "noticesText"
            width: view.width
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            font.family: Constants.family
            font.pixelSize: 16
            color: Constants.mainColor
        }
    }
}
