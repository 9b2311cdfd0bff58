import QtQuick
import QtTest
import QtQuick.Window
import "qrc:/qml/screens"

// The firmware screen's states over a fake back end: stick, ready flag, hand-over
// and progress are the test's own.
TestCase {
    id: tc
    name: "FirmwareUpdate"
    when: windowShown
    width: 1024
    height: 600

    QtObject {
        id: fake
        property bool device: false
        property bool ready: false
        property bool handOverResult: false
        property int handOvers: 0
        property int progressStarts: 0
        property var replies: []
        property int next: 0
        function device_connected() { return device }
        function detect_firmware() { return ready }
        function start_firmware_update() { handOvers++; return handOverResult }
        function start_firmware_progress() { progressStarts++; return true }
        function get_firmware_progress() { return next < replies.length ? replies[next++] : ["", 0] }
    }
    Window {
        width: 1024
        height: 600
        visible: true
        FirmwareUpdate { id: fw; backEnd: fake }
    }

    function init() {
        fake.device = false
        fake.ready = false
        fake.handOverResult = false
        fake.handOvers = 0
        fake.progressStarts = 0
        fake.replies = []
        fake.next = 0
        fw.handOverTimer.stop()
        fw.updateString = ""
        fw.loadingBar.barPerc = 0
        fw.dots = 1
        fw.firmwareState = "USBMissing"
        fw.detectAttempts = 0
    }
    function tick(n) {
        for (let i = 0; i < (n === undefined ? 1 : n); ++i)
            fw.updateFirmwareState()
    }

    // (state, attempts, stick, ready flag) -> (state, attempts) after one look.
    function test_state_table_data() {
        return [
            { tag: "no stick stays missing", from: "USBMissing", n: 0, dev: false, rdy: false, to: "USBMissing", after: 0 },
            { tag: "ready flag without stick", from: "USBMissing", n: 0, dev: false, rdy: true, to: "USBMissing", after: 0 },
            { tag: "stick counts an attempt", from: "USBMissing", n: 0, dev: true, rdy: false, to: "USBConnected", after: 1 },
            { tag: "stick with update", from: "USBMissing", n: 0, dev: true, rdy: true, to: "USBDetected", after: 0 },
            { tag: "checking goes on", from: "USBConnected", n: 5, dev: true, rdy: false, to: "USBConnected", after: 6 },
            { tag: "fortieth attempt", from: "USBConnected", n: 39, dev: true, rdy: false, to: "USBConnected", after: 40 },
            { tag: "after forty attempts", from: "USBConnected", n: 40, dev: true, rdy: false, to: "FirmwareNotDetected", after: 40 },
            { tag: "update found while checking", from: "USBConnected", n: 12, dev: true, rdy: true, to: "USBDetected", after: 12 },
            { tag: "unplugged while checking", from: "USBConnected", n: 12, dev: false, rdy: false, to: "USBMissing", after: 0 },
            { tag: "unplugged with update", from: "USBDetected", n: 3, dev: false, rdy: true, to: "USBMissing", after: 0 },
            { tag: "update withdrawn", from: "USBDetected", n: 3, dev: true, rdy: false, to: "USBConnected", after: 4 },
            { tag: "update stays", from: "USBDetected", n: 3, dev: true, rdy: true, to: "USBDetected", after: 3 },
            { tag: "not detected, unplugged", from: "FirmwareNotDetected", n: 40, dev: false, rdy: false, to: "USBMissing", after: 0 },
            { tag: "not detected, then found", from: "FirmwareNotDetected", n: 40, dev: true, rdy: true, to: "USBDetected", after: 40 },
            { tag: "not detected stays", from: "FirmwareNotDetected", n: 40, dev: true, rdy: false, to: "FirmwareNotDetected", after: 40 },
            { tag: "success is final", from: "Success", n: 0, dev: false, rdy: false, to: "Success", after: 0 },
            { tag: "fail is final", from: "Fail", n: 0, dev: true, rdy: true, to: "Fail", after: 0 },
        ]
    }
    function test_state_table(row) {
        fw.firmwareState = row.from
        fw.detectAttempts = row.n
        fake.device = row.dev
        fake.ready = row.rdy
        tick()
        compare(fw.firmwareState, row.to)
        compare(fw.detectFirmwareAttempts, row.after)
        compare(fake.handOvers, 0)
    }

    function test_stick_without_update_gives_up_and_unplugging_starts_again() {
        fake.device = true
        tick(fw.maxDetectAttempts)
        compare(fw.maxDetectAttempts, 40)
        compare(fw.firmwareState, "USBConnected")
        compare(fw.detectFirmwareAttempts, 40)
        tick()
        compare(fw.firmwareState, "FirmwareNotDetected")
        compare(fw.message.text, "Unable to Detect Firmware File.")
        fake.device = false
        tick()
        compare(fw.firmwareState, "USBMissing")
        compare(fw.detectFirmwareAttempts, 0)
        // A new stick gets its forty attempts again.
        fake.device = true
        tick()
        compare(fw.firmwareState, "USBConnected")
        compare(fw.detectFirmwareAttempts, 1)
    }

    // Text, its top, the pictures, the bar and the button per state.
    function test_screen_per_state_data() {
        return [
            { tag: "USBMissing", num: 0, y: 240, btn: false, pass: false, fail: false, bar: false,
              text: "USB with Firmware File Not Detected. Please Plug in a Valid USB to Continue..." },
            { tag: "USBConnected", num: 1, y: 240, btn: false, pass: false, fail: false, bar: false,
              text: "USB Detected, Checking for Valid Firmware File." },
            { tag: "USBDetected", num: 2, y: 240, btn: true, pass: false, fail: false, bar: false,
              text: "USB detected, Tap \"Update\" to Continue." },
            { tag: "FirmwareNotDetected", num: 3, y: 240, btn: false, pass: false, fail: false, bar: false,
              text: "Unable to Detect Firmware File." },
            { tag: "Updating", num: 4, y: 240, btn: false, pass: false, fail: false, bar: true,
              text: "Step 1/3 20%" },
            { tag: "Success", num: 5, y: 305, btn: false, pass: true, fail: false, bar: false,
              text: "Update Successful! Please Power Off the System, Remove the USB, and Power Back On to Complete." },
            { tag: "Fail", num: 6, y: 305, btn: false, pass: false, fail: true, bar: false,
              text: "Update Failed. Please Reboot the System and Try Again." },
        ]
    }
    function test_screen_per_state(row) {
        fw.updateString = "Step 1/3 20%"
        fw.firmwareState = row.tag
        compare(fw.updateState, row.num)
        compare(fw.message.text, row.text)
        compare(fw.message.y, row.y)
        compare(fw.updateBtn.visible, row.btn)
        compare(fw.passIcon.visible, row.pass)
        compare(fw.failIcon.visible, row.fail)
        compare(fw.loadingBar.visible, row.bar)
        compare(fw.backBtn.enabled, !row.bar)
        compare(fw.updating, row.bar)
        if (row.btn) {
            compare(fw.updateBtn.width, 220)
            compare(fw.updateBtn.height, 50)
            compare(fw.updateBtn.x, 402)
            compare(fw.updateBtn.btnText, "Update")
            verify(fw.updateBtn.y >= fw.message.y + fw.message.height, "button below the text")
        }
        if (row.pass || row.fail) {
            const icon = row.pass ? fw.passIcon : fw.failIcon
            compare(icon.x, 432)
            compare(icon.y, 139)
            compare(icon.width, 160)
            verify(icon.y + icon.height <= fw.message.y, "picture above the text")
        }
    }

    function test_dots_cycle_while_checking() {
        const base = "USB Detected, Checking for Valid Firmware File"
        compare(fw.dotTimer.running, false)
        fake.device = true
        tick()
        compare(fw.dotTimer.interval, 2000)
        compare(fw.dotTimer.running, true)
        const seen = [fw.message.text]
        // The line does not move as the dots change.
        const left = fw.message.leftPadding
        verify(left > 0)
        for (let i = 0; i < 4; ++i) {
            fw.dotTimer.triggered()
            seen.push(fw.message.text)
            compare(fw.message.leftPadding, left)
            compare(fw.message.horizontalAlignment, Text.AlignLeft)
        }
        compare(seen, [base + ".", base + "..", base + "...", base + ".", base + ".."])
        // The next look keeps the count; a return to the state starts at one dot.
        tick()
        compare(fw.message.text, base + "..")
        fake.ready = true
        tick()
        compare(fw.dotTimer.running, false)
        fake.ready = false
        tick()
        compare(fw.message.text, base + ".")
    }

    function test_update_hands_over() {
        fake.device = true
        fake.ready = true
        tick()
        compare(fw.firmwareState, "USBDetected")
        fw.loadingBar.barPerc = 0.4
        mouseClick(fw.updateBtn, fw.updateBtn.width / 2, fw.updateBtn.height / 2)
        compare(fw.firmwareState, "Updating")
        compare(fw.message.text, "Update Started! Unpacking files, Please Wait...")
        compare(fw.loadingBar.barPerc, 0)
        verify(fw.loadingBar.visible)
        verify(!fw.backBtn.enabled)
        verify(fw.handOverTimer.running, "the started text shows before the hand-over")
        fw.handOverTimer.triggered()
        compare(fake.handOvers, 1)
        // The hand-over came back: nothing will update the unit.
        compare(fw.firmwareState, "Fail")
        compare(fw.updateString, "Update Failed: Unable to Determine Version")
        compare(fake.progressStarts, 0)
        verify(fw.backBtn.enabled)
    }

    // (progress replies one a second) -> state, text and bar after them.
    function test_progress_data() {
        return [
            { tag: "step", replies: [["Step 2/4 57%", 57]], state: "Updating", text: "Step 2/4 57%", bar: 0.57 },
            { tag: "nothing new keeps the last", replies: [["Step 2/4 57%", 57], ["", 0]], state: "Updating",
              text: "Step 2/4 57%", bar: 0.57 },
            { tag: "done", replies: [["Step 4/4 99%", 99], ["done", 99]], state: "Updating", text: "done", bar: 0.99 },
            { tag: "idle", replies: [["idle", 0]], state: "Updating", text: "idle", bar: 0 },
            { tag: "success", replies: [["Step 4/4 99%", 99], ["success", 99]], state: "Success",
              text: "Update Successful! Please Power Off the System, Remove the USB, and Power Back On to Complete." },
            { tag: "fail", replies: [["Step 1/4 10%", 10], ["fail", 10]], state: "Fail",
              text: "Update Failed. Please Reboot the System and Try Again." },
            { tag: "no answer", replies: [[]], state: "Updating", text: "Update Started! Unpacking files, Please Wait...", bar: 0 },
        ]
    }
    function test_progress(row) {
        fake.device = true
        fake.ready = true
        fake.handOverResult = true
        tick()
        fw.startUpdate()
        fw.handOverTimer.triggered()
        compare(fake.handOvers, 1)
        compare(fake.progressStarts, 1)
        compare(fw.firmwareState, "Updating")
        fake.replies = row.replies
        tick(row.replies.length)
        compare(fw.firmwareState, row.state)
        compare(fw.message.text, row.text)
        if (row.bar !== undefined)
            fuzzyCompare(fw.loadingBar.barPerc, row.bar, 1e-9)
        // While updating the stick is not looked at.
        fake.device = false
        tick()
        compare(fw.firmwareState, row.state)
    }
}
