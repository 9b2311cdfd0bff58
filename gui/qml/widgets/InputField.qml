import QtQuick
import QtQuick.Controls
import "../designer"

// A framed text box with a label; the whole field is one button (btn).
Rectangle {
    id: root
    enum InputFieldType { Small, Large }
    property string labelText: ""
    property alias userInput: input
    property alias text: input.text
    property font inputFont: Constants.largeFont
    property int inputWrap: TextEdit.NoWrap
    property bool allowVerticalScroll: false
    property bool showEditBtn: false
    property int fieldType: InputField.InputFieldType.Large
    property alias btn: overlay
    property alias editBtn: edit
    width: 369
    height: fieldType === InputField.InputFieldType.Small ? 40 : 90
    radius: 8
    border.width: 4
    border.color: Constants.mainColor
    color: Constants.backgroundColor

    Text {
        id: label
        x: 12
        y: 6
        text: root.labelText
        font: root.fieldType === InputField.InputFieldType.Small ? Constants.regularFont : Constants.lessSmallFont
        color: Constants.mainColor
        visible: root.fieldType === InputField.InputFieldType.Large || input.text === ""
    }
    ScrollView {
        id: scroll
        x: 10
        y: root.fieldType === InputField.InputFieldType.Small ? 2 : 26
        width: root.width - 20 - (edit.visible ? edit.width + 6 : 0)
        height: root.height - y - 4
        clip: true
        ScrollBar.vertical.policy: root.allowVerticalScroll ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        TextArea {
            id: input
            readOnly: true
            font: root.fieldType === InputField.InputFieldType.Small ? Constants.regularFont : root.inputFont
            wrapMode: root.inputWrap
            color: Constants.mainColor
            padding: 0
            background: null
        }
    }
    MouseArea {
        id: overlay
        anchors.fill: parent
    }
    SmallBtn {
        id: edit
        visible: root.showEditBtn
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        icon_path: "assets/pencil_light.svg"
    }
}
