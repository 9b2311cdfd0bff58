// The top-level window until the application shell takes its place: it polls the
// back end at the shell's pace, so the link and the tiles' data stay live.
import QtQuick
import QtQuick.Window
import BackEnd 1.0
import ZULEnums 1.0

Window {
    id: root
    width: 800
    height: 480
    visible: true
    title: "zul_gui"

    Timer {
        interval: 250
        running: true
        repeat: true
        onTriggered: BackEnd.update(ZULEnums.MainScreen)
    }

    Text {
        anchors.centerIn: parent
        rotation: BackEnd.flip ? 180 : 0
        text: BackEnd.ms_data.error !== "" ? BackEnd.ms_data.error
                                           : "Vessel " + BackEnd.ms_data.vessel_press + " " + BackEnd.selectedPressureUnitLabel
    }
}
