import QtQuick
import QtQuick.Controls
import Qt.labs.folderlistmodel
import "../designer"

// The files of one folder, newest first, each with a check box and a view button;
// below them "Select All", "Export", "Edit Metadata" (hidden) and delete. The list
// follows the folder: a file removed or added shows at once.
Item {
    id: root
    property url folder
    property var filters: ["*.log"]
    property int sortBy: FolderListModel.Time
    // The checked names (name -> true), kept by name so rows may come and go.
    property var checkedNames: ({})
    property int checkedCount: 0
    readonly property int count: folderModel.count
    property alias folderModel: folderModel
    property alias list: list
    property alias selectAllBtn: selectAllBtn
    property alias exportBtn: exportBtn
    property alias editMetadataBtn: editMetadataBtn
    property alias deleteBtn: deleteBtn
    signal exportFiles(var names)
    signal deleteFiles(var names)
    signal fileSelected(string name)
    signal editMetadata(var names)
    width: Constants.width
    height: Constants.height - 62.5

    // The names in the folder, in list order.
    function allNames() {
        const out = []
        for (let i = 0; i < folderModel.count; ++i)
            out.push(folderModel.get(i, "fileName"))
        return out
    }
    // The checked names still in the folder, in list order.
    function selectedNames() {
        return allNames().filter(n => checkedNames[n] === true)
    }
    function isChecked(name) { return checkedNames[name] === true }
    function setChecked(name, on) {
        const c = Object.assign({}, checkedNames)
        if (on)
            c[name] = true
        else
            delete c[name]
        checkedNames = c
        checkedCount = selectedNames().length
    }
    // Checks every row, or clears them all when all are checked already.
    function selectAll() {
        const names = allNames()
        const all = names.length > 0 && names.every(n => checkedNames[n] === true)
        const c = {}
        if (!all)
            names.forEach(n => { c[n] = true })
        checkedNames = c
        checkedCount = selectedNames().length
    }
    function clearChecks() {
        checkedNames = {}
        checkedCount = 0
    }

    FolderListModel {
        id: folderModel
        folder: root.folder
        nameFilters: root.filters
        showDirs: false
        showDotAndDotDot: false
        showHidden: false
        sortField: root.sortBy
        // Names that left the folder are no longer checked.
        onCountChanged: root.checkedCount = root.selectedNames().length
    }

    ListView {
        id: list
        objectName: "fileList"
        x: Constants.leftMargin
        y: 10
        width: root.width - 2 * Constants.leftMargin - 20
        height: selectAllBtn.y - y - 10
        clip: true
        model: folderModel
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ZULScrollbar {
            parent: list.parent
            x: list.x + list.width + 6
            y: list.y
            height: list.height
            containerHeight: list.height
            visible: list.contentHeight > list.height + 1
        }
        delegate: Item {
            id: slot
            required property string fileName
            required property int index
            objectName: "fileRow_" + fileName
            width: list.width
            height: 80
            Rectangle {
                id: row
                width: parent.width
                height: 60
                anchors.verticalCenter: parent.verticalCenter
                radius: 8
                border.width: 4
                border.color: Constants.mainColor
                color: root.isChecked(slot.fileName) ? Constants.activeColor : Constants.backgroundColor
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.setChecked(slot.fileName, !root.isChecked(slot.fileName))
                }
                ZULCheckBox {
                    objectName: "fileCheck"
                    x: 5
                    anchors.verticalCenter: parent.verticalCenter
                    checked: root.isChecked(slot.fileName)
                    // The list holds the state; the box only shows it.
                    checkable: false
                    onClicked: root.setChecked(slot.fileName, !root.isChecked(slot.fileName))
                }
                Text {
                    x: 70
                    anchors.verticalCenter: parent.verticalCenter
                    width: viewBtn.x - x - 10
                    text: slot.fileName
                    font: Constants.semiLargeFont
                    color: Constants.mainColor
                    elide: Text.ElideMiddle
                }
                SmallBtn {
                    id: viewBtn
                    objectName: "fileView"
                    anchors.right: parent.right
                    anchors.rightMargin: 5
                    anchors.verticalCenter: parent.verticalCenter
                    icon_path: "assets/chevron_light.svg"
                    // The chevron points to the log it opens.
                    rotation: -90
                    onClicked: root.fileSelected(slot.fileName)
                }
            }
        }
    }
    Text {
        anchors.centerIn: list
        visible: folderModel.status === FolderListModel.Ready && folderModel.count === 0
        text: "No Log Files"
        font: Constants.semiLargeFont
        color: Constants.mainColor
    }

    SmallWideBtn {
        id: selectAllBtn
        objectName: "selectAllBtn"
        x: Constants.leftMargin
        y: root.height - height - Constants.bottomMargin
        width: Constants.fourBtnWidth
        btnText: "Select All"
        onClicked: root.selectAll()
    }
    SmallWideBtn {
        id: exportBtn
        objectName: "exportBtn"
        x: selectAllBtn.x + selectAllBtn.width + 10
        y: selectAllBtn.y
        width: Constants.fourBtnWidth
        btnText: "Export"
        onClicked: {
            const names = root.selectedNames()
            if (names.length > 0)
                root.exportFiles(names)
        }
    }
    SmallWideBtn {
        id: editMetadataBtn
        objectName: "editMetadataBtn"
        x: exportBtn.x + exportBtn.width + 10
        y: selectAllBtn.y
        width: Constants.fourBtnWidth
        btnText: "Edit Metadata"
        visible: false
        onClicked: root.editMetadata(root.selectedNames())
    }
    SmallBtn {
        id: deleteBtn
        objectName: "deleteFilesBtn"
        x: root.width - width - Constants.leftMargin
        y: selectAllBtn.y
        icon_path: "assets/trashbin.svg"
        iconSize: 30
        onClicked: {
            const names = root.selectedNames()
            if (names.length > 0)
                root.deleteFiles(names)
        }
    }
}
