import QtQuick
import QtQuick.Controls
import "../designer"
import "../widgets"

// The module settings layout: a column of module buttons on the left, the chosen
// module's identity on the right. Raises what is pressed; ModuleSettings acts.
Rectangle {
    id: root
    // The buttons: [{chan, label}], in the order of the back end's rows.
    property var moduleButtons: []
    property int selectedChan: 9
    property string moduleTitle: ""
    property string slotText: ""
    property string snText: ""
    property string versionText: ""
    property string calDateText: ""
    property string calExpText: ""
    property alias nav: nav
    property alias backBtn: nav.btn
    property alias moduleList: list
    property alias identity: identity
    signal moduleClicked(int chan)
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor

    TopNavBar {
        id: nav
        state: "title"
        pageTitle: "Module Settings"
    }

    ListView {
        id: list
        objectName: "moduleList"
        x: Constants.leftMargin
        y: 80
        width: 218.75
        height: root.height - y - 20
        spacing: 10
        clip: true
        // Flicking a turned view misbehaves in this toolkit version: the bar moves it.
        interactive: false
        model: root.moduleButtons
        delegate: SmallWideBtn {
            objectName: "moduleBtn"
            required property var modelData
            width: list.width
            btnText: modelData.label
            btnState: modelData.chan === root.selectedChan ? "" : "transparent"
            onClicked: root.moduleClicked(modelData.chan)
        }
        ScrollBar.vertical: ZULScrollbar {
            parent: list.parent
            x: list.x + list.width + 8
            y: list.y
            height: list.height
            containerHeight: list.height
            visible: list.contentHeight > list.height + 1
        }
    }

    Column {
        x: 300
        y: 90
        spacing: 16
        Text {
            objectName: "moduleTitle"
            width: 520
            text: root.moduleTitle
            font: Constants.largeFont
            color: Constants.mainColor
            elide: Text.ElideRight
        }
        Text {
            objectName: "slotText"
            text: root.slotText
            font: Constants.regularFont
            color: Constants.mainColor
        }
        SetpointRepeater {
            id: identity
            objectName: "identity"
            width: 560
            nColumn: 1
            itemHeight: 64
            mode: SmallSetpoint.SetpointMode.ReadOnly
            limitLabels: ["SN:", "Version:", "Cal Date:", "Cal Exp:"]
            spText: [root.snText, root.versionText, root.calDateText, root.calExpText]
        }
    }
}
