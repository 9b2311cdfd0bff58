import QtQuick
import QtQuick.Controls
import BackEnd 1.0
import "../designer"
import "../widgets"

// The home screen: module tiles, start/stop, gauges, functions, errors, time left.
Rectangle {
    id: root
    signal settingsClicked()
    signal evacHoseClicked()
    signal evacBagClicked()
    signal pumpBackClicked()
    signal leakCheckClicked()
    signal drySystemClicked()
    property string elapsedTm: BackEnd.ms_data.sampleRunTime
    property string playBtnState: BackEnd.ms_data.playBtn
    property bool apbOn: BackEnd.ms_data.apb
    property int sf6Carrier: BackEnd.selectedSF6Carrier
    readonly property bool running: playBtnState !== "play"
    property alias navBar: nav
    property alias tileColumn: tiles
    property alias startBtn: startBtn
    property alias guage: guage
    property alias errorBar: errorBar
    property alias apbBtn: apbBtn
    property alias dryBtn: dryBtn
    property alias remainingBox: remaining
    property alias tileList: list
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor

    // The slots of the chosen modules as a bit mask (the back end keeps the choice per slot).
    function selectedMask() {
        return BackEnd.selected_mask()
    }

    TopNavBar {
        id: nav
        testBtnsVisible: !root.running
        showTime: false
        btn.onClicked: root.settingsClicked()
        pumpBackBtn.onClicked: root.pumpBackClicked()
        evacHoseBtn.onClicked: root.evacHoseClicked()
        evacBagBtn.onClicked: root.evacBagClicked()
        leakCheckBtn.onClicked: root.leakCheckClicked()
    }
    SmallWideBtn {
        id: apbBtn
        objectName: "apbBtn"
        x: Constants.leftMargin
        y: Constants.topMargin
        width: 275
        visible: root.running
        btnText: root.apbOn ? "Disable Auto Pumpback" : "Enable Auto Pumpback"
        onClicked: BackEnd.set_auto_pumpback()
    }

    Flickable {
        id: list
        objectName: "tileList"
        x: Constants.leftMargin
        y: 72.5
        width: 730
        height: 530 - y
        contentWidth: 730
        contentHeight: tiles.height
        clip: true
        // Flicking a turned Flickable misbehaves in this toolkit version: the bar moves it.
        maximumFlickVelocity: 0
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ZULScrollbar {
            parent: list.parent
            x: list.x + list.width + 12
            y: list.y
            height: list.height
            containerHeight: list.height
            visible: list.contentHeight > list.height + 1
        }
        Column {
            id: tiles
            objectName: "tileColumn"
            spacing: 10
            Repeater {
                model: 9
                ModuleWidget {
                    idx: index
                    autoUpdate: true
                }
            }
        }
    }

    Guage {
        id: guage
        objectName: "guage"
        x: root.width - width - Constants.leftMargin
        y: 5
        vesselReading: BackEnd.ms_data.vessel_press
        vesselUnits: BackEnd.selectedPressureUnitLabel + "G"
        vesselFill: Math.max(0, Number(BackEnd.ms_data.vessel_press_psi) || 0)
        bagValue: BackEnd.ms_data.bag_perc
        bagUnits: "%"
    }
    Connections {
        target: BackEnd
        function onMainScreenChanged() { guage.bagFill = BackEnd.get_bag_fill_perc() }
    }
    LargeBtn {
        id: startBtn
        objectName: "startBtn"
        x: guage.x
        y: root.height - height - 5
        btnSrcLight: root.running ? "assets/pause_light.svg" : "assets/play_light.svg"
        btnSrcDark: root.running ? "assets/pause_dark.svg" : "assets/play_dark.svg"
        selected: root.running
        checkable: false
        onReleased: BackEnd.do_sample_clicked(root.selectedMask())
    }

    SmallWideBtn {
        id: dryBtn
        objectName: "dryBtn"
        x: Constants.leftMargin
        y: root.height - height - Constants.bottomMargin
        width: 240
        visible: !root.running
        btnText: "Dry System"
        onClicked: root.drySystemClicked()
    }
    Rectangle {
        id: remaining
        objectName: "remainingBox"
        x: Constants.leftMargin
        y: root.height - height - Constants.bottomMargin
        width: 240
        height: 50
        radius: 8
        color: Constants.mainColor
        visible: root.running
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
            objectName: "remainingTime"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: root.elapsedTm
            font: Constants.regularFont
            color: Constants.activeColor
        }
    }
    ErrorBar {
        id: errorBar
        objectName: "errorBar"
        x: 270
        y: root.height - height - Constants.bottomMargin
        width: list.x + list.width - x
        // A silent controller outranks the error waiting to be read (it cannot be cleared by a tap).
        errText: BackEnd.ms_data.link_error !== "" ? BackEnd.ms_data.link_error : BackEnd.ms_data.error
        btn.onClicked: BackEnd.clear_error()
        clearBtn.onClicked: BackEnd.clear_error()
    }
}
