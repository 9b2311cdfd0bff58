import QtQuick
import QtQuick.Controls
import BackEnd 1.0
import "../designer"
import "../widgets"

// The software update: waits for a stick, for the update service to find an update
// on it, and hands the unit over to the update service when the operator taps "Update".
// The shell calls updateFirmwareState() once a second while the screen shows.
Rectangle {
    id: root
    enum UpdateState { USBMissing, USBConnected, USBDetected, FirmwareNotDetected, Updating, Success, Fail }
    readonly property var stateNames: ["USBMissing", "USBConnected", "USBDetected", "FirmwareNotDetected",
                                       "Updating", "Success", "Fail"]
    // The state by name (the shell sets "USBMissing" on entry); updateState is its number.
    property string firmwareState: "USBMissing"
    readonly property int updateState: stateNames.indexOf(firmwareState)
    property int detectFirmwareAttempts: 0
    property alias detectAttempts: root.detectFirmwareAttempts
    readonly property int maxDetectAttempts: 40
    // The back button does nothing while the update is handed over.
    readonly property bool updating: firmwareState === "Updating"
    property string updateString: ""
    property int dots: 1
    // The firmware operations (BackEnd; a test gives its own).
    property var backEnd: BackEnd

    readonly property string missingText: "USB with Firmware File Not Detected. Please Plug in a Valid USB to Continue..."
    readonly property string connectedText: "USB Detected, Checking for Valid Firmware File"
    readonly property string detectedText: "USB detected, Tap \"Update\" to Continue."
    readonly property string notDetectedText: "Unable to Detect Firmware File."
    readonly property string successText: "Update Successful! Please Power Off the System, Remove the USB, and Power Back On to Complete."
    readonly property string failText: "Update Failed. " + "Please Reboot the System and Try Again."
    readonly property string startedText: "Update Started! Unpacking files, Please Wait..."
    readonly property string versionFailText: "Update Failed: Unable to Determine Version"

    property alias backBtn: nav.btn
    property alias updateBtn: updateBtn
    property alias message: message
    property alias loadingBar: loadingBar
    property alias passIcon: passIcon
    property alias failIcon: failIcon
    property alias dotTimer: dotTimer
    property alias handOverTimer: handOverTimer
    signal backClicked()
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor

    function go(name) {
        if (name === "USBConnected" && firmwareState !== name)
            dots = 1
        firmwareState = name
    }
    function toMissing() {
        detectFirmwareAttempts = 0
        go("USBMissing")
    }
    // One look at the stick and the update service's ready flag. Without a stick
    // nothing is offered, even when the ready flag outlives the stick.
    function updateFirmwareState() {
        switch (firmwareState) {
        case "USBMissing":
        case "USBConnected":
        case "USBDetected":
            if (!backEnd.device_connected()) {
                if (firmwareState !== "USBMissing")
                    toMissing()
            } else if (backEnd.detect_firmware()) {
                go("USBDetected")
            } else if (detectFirmwareAttempts >= maxDetectAttempts) {
                go("FirmwareNotDetected")
            } else {
                detectFirmwareAttempts++
                go("USBConnected")
            }
            break
        case "Updating":
            updateProgress()
            break
        case "FirmwareNotDetected":
            if (!backEnd.device_connected())
                toMissing()
            else if (backEnd.detect_firmware())
                go("USBDetected")
            break
        }
    }
    function updateProgress() {
        const p = backEnd.get_firmware_progress()
        if (!p || p.length < 2)
            return
        const text = String(p[0])
        if (text === "success") {
            go("Success")
        } else if (text === "fail") {
            go("Fail")
        } else if (text === "done" || text === "idle") {
            updateString = text
        } else if (text !== "") {
            updateString = text
            loadingBar.barPerc = Number(p[1]) / 100
        }
    }
    function startUpdate() {
        loadingBar.barPerc = 0
        updateString = startedText
        go("Updating")
        // The hand-over ends the program: first let the screen show that it started.
        handOverTimer.start()
    }
    function handOver() {
        if (!backEnd.start_firmware_update()) {
            updateString = versionFailText
            console.log(versionFailText)
            go("Fail")
        } else {
            backEnd.start_firmware_progress()
        }
    }
    function textFor(name) {
        switch (name) {
        case "USBMissing": return missingText
        case "USBConnected": return connectedText + ".".repeat(dots)
        case "USBDetected": return detectedText
        case "FirmwareNotDetected": return notDetectedText
        case "Updating": return updateString
        case "Success": return successText
        case "Fail": return failText
        }
        return ""
    }

    TopNavBar {
        id: nav
        state: "title"
        pageTitle: "Firmware Update"
    }
    Connections {
        target: nav.btn
        function onClicked() { root.backClicked() }
    }
    // The back button is out of use, and looks so, while the update is handed over.
    Binding { target: nav.btn; property: "enabled"; value: !root.updating }
    Binding { target: nav.btn; property: "opacity"; value: root.updating ? 0.3 : 1 }

    Image {
        id: passIcon
        objectName: "fwPassIcon"
        x: 432
        y: 139
        width: 160
        height: 160
        sourceSize.width: 160
        sourceSize.height: 160
        source: "../widgets/assets/check_large.svg"
        visible: root.firmwareState === "Success"
    }
    Image {
        id: failIcon
        objectName: "fwFailIcon"
        x: 432
        y: 139
        width: 160
        height: 160
        sourceSize.width: 160
        sourceSize.height: 160
        source: "../widgets/assets/cross_large.svg"
        visible: root.firmwareState === "Fail"
    }
    Text {
        id: message
        objectName: "fwText"
        x: 20
        y: root.updateState <= FirmwareUpdate.Updating ? 240 : 305
        width: root.width - 40
        text: root.textFor(root.firmwareState)
        font: Constants.largeFont
        color: Constants.mainColor
        wrapMode: Text.WordWrap
        // While the dots count, the line stays where three dots centre it.
        readonly property bool steady: root.firmwareState === "USBConnected" && fullDots.advanceWidth < width
        horizontalAlignment: steady ? Text.AlignLeft : Text.AlignHCenter
        leftPadding: steady ? Math.floor((width - fullDots.advanceWidth) / 2) : 0
    }
    TextMetrics {
        id: fullDots
        font: message.font
        text: root.connectedText + "..."
    }
    LoadingBar {
        id: loadingBar
        objectName: "fwLoadingBar"
        x: (root.width - width) / 2
        y: message.y + message.height + 30
        visible: root.updating
    }
    SmallWideBtn {
        id: updateBtn
        objectName: "fwUpdateBtn"
        x: 402
        y: message.y + message.height + 40
        width: 220
        height: 50
        btnText: "Update"
        visible: root.firmwareState === "USBDetected"
        onClicked: root.startUpdate()
    }
    Timer {
        id: dotTimer
        interval: 2000
        repeat: true
        running: root.visible && root.firmwareState === "USBConnected"
        onTriggered: root.dots = root.dots % 3 + 1
    }
    Timer {
        id: handOverTimer
        interval: 200
        onTriggered: root.handOver()
    }
}
