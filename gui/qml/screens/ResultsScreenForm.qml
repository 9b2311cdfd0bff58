import QtQuick
import QtQuick.Controls
import BackEnd 1.0
import "../designer"
import "../widgets"

// The results screen's layout: the log's rows on the left, its labels on the right.
Rectangle {
    id: root
    property var rows: []
    property string filename: ""
    property bool newTestResults: true
    property string apbState: ""
    property string apbStatus: ""
    // Why there are no rows: the log could not be read.
    property string loadError: BackEnd.logModel.load_error
    property alias nav: nav
    property alias deleteBtn: deleteBtn
    property alias userField: userField
    property alias locationField: locationField
    property alias notesField: notesField
    property alias saveBtn: saveBtn
    property alias renameBtn: renameBtn
    property alias apbBar: apbBar
    property alias rowRepeater: rowRepeater
    property alias loadErrorLine: loadErrorLine
    signal rowClicked(int index)
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor

    TopNavBar {
        id: nav
        state: "title"
        showTime: false
        pageTitle: root.filename
        width: deleteBtn.x - 10
    }
    Text {
        objectName: "logTime"
        x: deleteBtn.x - width - 10
        y: Constants.topMargin
        width: 200
        height: 45
        text: BackEnd.logModel.logTime
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        font: Constants.regularFont
        color: Constants.mainColor
    }
    SmallBtn {
        id: deleteBtn
        objectName: "deleteBtn"
        x: root.width - width - Constants.leftMargin
        y: Constants.topMargin
        width: 45
        height: 45
        icon_path: "assets/trashbin.svg"
        iconSize: 30
    }
    Flickable {
        id: list
        x: Constants.leftMargin
        y: 72.5
        width: 560
        height: 530 - y
        contentHeight: rowColumn.height
        clip: true
        interactive: false
        maximumFlickVelocity: 0
        ScrollBar.vertical: ZULScrollbar {
            parent: list.parent
            x: list.x + list.width + 6
            y: list.y
            height: list.height
            containerHeight: list.height
            visible: list.contentHeight > list.height + 1
        }
        Column {
            id: rowColumn
            spacing: 10
            Repeater {
                id: rowRepeater
                model: root.rows
                ModuleWidget {
                    width: 560
                    height: 137.5
                    module_type: modelData.type || ""
                    run_state: modelData.runstate || "disconnected"
                    reading: modelData.reading || ""
                    testRsn: modelData.rsn !== undefined ? modelData.rsn : (modelData.test_rsn || "")
                    sensErr: modelData.err !== undefined ? modelData.err : (modelData.sens_err || "")
                    units: modelData.units || ""
                    TapHandler { onTapped: root.rowClicked(index) }
                }
            }
        }
    }
    Text {
        id: loadErrorLine
        objectName: "loadError"
        x: Constants.leftMargin
        y: 72.5
        width: 560
        visible: root.loadError !== ""
        text: root.loadError
        wrapMode: Text.Wrap
        font: Constants.semiLargeFont
        color: Constants.errorTextColor
    }
    Column {
        x: 600
        y: 72.5
        spacing: 10
        InputField {
            id: userField
            objectName: "userField"
            width: 404
            labelText: "User"
            inputFont: text.length > 24 ? Constants.semiLargeFont : Constants.largeFont
        }
        InputField {
            id: locationField
            objectName: "locationField"
            width: 404
            labelText: "Location"
            inputFont: text.length > 24 ? Constants.semiLargeFont : Constants.largeFont
        }
        InputField {
            id: notesField
            objectName: "notesField"
            width: 404
            height: 457.5 - 200
            labelText: "Additional Notes"
            inputFont: Constants.regularFont
            inputWrap: TextEdit.Wrap
            allowVerticalScroll: true
        }
    }
    ErrorBar {
        id: apbBar
        objectName: "apbBar"
        x: Constants.leftMargin
        y: root.height - height - Constants.bottomMargin
        width: 560
        errText: root.apbState !== "" ? root.apbStatus : ""
        // A saved log has no pump-back of its own.
        visible: root.newTestResults && errText !== ""
        iconSource: "assets/appbar.axis.x.letter.svg"
        iconBtn.visible: root.apbState === "run"
        backgroundColor: root.apbState === "fail" ? Constants.failColor
                       : root.apbState === "pass" ? Constants.passColor : Constants.activeColor
    }
    SmallWideBtn {
        id: renameBtn
        objectName: "renameBtn"
        x: 600
        y: root.height - height - Constants.bottomMargin
        width: 197
        btnText: "Rename"
    }
    SmallWideBtn {
        id: saveBtn
        objectName: "saveBtn"
        x: 807
        y: root.height - height - Constants.bottomMargin
        width: 197
        btnText: "Save"
    }
}
