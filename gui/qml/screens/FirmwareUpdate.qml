import QtQuick

// Stands in until the screen is built: the shell's hooks only.
PlaceholderScreen {
    id: root
    screenName: "Firmware Update"
    property string firmwareState: "USBMissing"
    property int detectAttempts: 0
    property bool updating: false
    property int stateChecks: 0
    // Called once a second by the shell while this screen shows.
    function updateFirmwareState() { stateChecks++ }
}
