import QtQuick
import "../designer"
import "../widgets"

// A screen that is not built yet: its title, a note and the back button.
Rectangle {
    id: root
    property string screenName: ""
    property alias backBtn: nav.btn
    signal backClicked()
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor
    TopNavBar {
        id: nav
        state: "title"
        pageTitle: root.screenName
    }
    Connections {
        target: nav.btn
        function onClicked() { root.backClicked() }
    }
    Text {
        anchors.centerIn: parent
        text: root.screenName + ": not available yet"
        font: Constants.semiLargeFont
        color: Constants.mainColor
    }
}
