import QtQuick
import QtQuick.Window
import QtQuick.Controls
import "screens"
import "widgets/keyboards"
import "designer"
import BackEnd 1.0
import ZULEnums 1.0
import TestLimitModel 1.0

// The one window: every screen, the turned stack, the poll, pop-ups and keyboards.
Window {
    id: windowRoot
    width: Constants.width
    height: Constants.height
    title: "ZUL GUI"
    visible: true
    property bool flipped: BackEnd.flip
    signal keyboardSignal(string msg, int cmdEnum)
    readonly property string updateFailedTitle: "Update Failed"
    readonly property string updateFailedText: "System will Return to a Stable State on next Reboot, this may cause Firmware to Rollback"
    readonly property string updateSuccessTitle: "Update Successful"
    readonly property string updateSuccessText: "System Firmware Successfully Updated"
    property alias stack: stack
    property alias pollTimer: poll
    property alias mainScreen: mainScreen
    property alias confirmScreen: confirmScreen
    property alias resultsScreen: resultsScreen
    property alias popupScreen: popupScreen
    property alias keyboard: keyboard
    property alias firmwareUpdate: firmwareUpdate
    property alias logScreen: logScreen
    property alias mainSettings: mainSettings
    property alias systemSettings: systemSettings
    property alias moduleSettings: moduleSettings
    property alias testLimitsScreen: testLimitsScreen
    property alias resetSystem: resetSystem
    property alias advancedLogin: advancedLogin
    property alias licenseScreen: licenseScreen
    // The boot counters of the command line (a context property of the program).
    property var bootVariables: typeof BootVariables !== "undefined" ? BootVariables : null

    // ---- pop-ups and keyboards
    function showPopup(title, data, okText, dismissText, success) {
        popupScreen.pageTitle = title
        popupScreen.popupString = data
        popupScreen.okBtnText = okText
        popupScreen.dismissBtnText = dismissText
        popupScreen.success = success
        if (stack.currentItem !== popupScreen)
            stack.push(popupScreen)
    }
    function openKeyboard(label, input, cmdEnum, type, validator) {
        keyboard.keyboardLabel = label
        keyboard.keyboardType = type
        keyboard.hintText = input
        keyboard.cmdEnum = cmdEnum
        keyboard.validatorType = validator
        if (stack.currentItem !== keyboard)
            stack.push(keyboard)
    }
    function showDubKeyboard(label, input, cmdEnum, bottom, top) {
        keyboard.inputText = ""
        keyboard.dubValidatorBottom = bottom
        keyboard.dubValidatorTop = top
        openKeyboard(label, input, cmdEnum, "number", "DVAL")
    }
    function showIntKeyboard(label, input, cmdEnum, bottom, top) {
        keyboard.inputText = ""
        keyboard.intValidatorBottom = bottom
        keyboard.intValidatorTop = top
        openKeyboard(label, input, cmdEnum, "number", "IVAL")
    }
    function showStringKeyboard(label, input, cmdEnum) {
        keyboard.inputText = input
        openKeyboard(label, input, cmdEnum, "", "RGXVAL")
    }
    // The text keyboard with the line masked (passwords); the start text is always empty.
    function showPasswordKeyboard(label, cmdEnum) {
        keyboard.inputText = ""
        keyboard.echoMode = TextInput.Password
        openKeyboard(label, "", cmdEnum, "", "RGXVAL")
    }
    // The one answer the keyboard owes: {screen, cmd, handler}, or null. A newer keyboard
    // replaces it, and it is dropped when the keyboard leaves the stack unanswered, so an
    // answer only ever reaches the screen and field that opened the keyboard.
    property var pendingAnswer: null
    function expectKeyboardAnswer(screen, cmdEnum, handler) {
        pendingAnswer = { screen: screen, cmd: cmdEnum, handler: handler }
    }
    // The next keyboard answer to handler, whoever is shown then (tests).
    function onNextKeyboardAnswer(handler) {
        expectKeyboardAnswer(null, null, handler)
    }
    // The keyboard closed with text for cmdEnum (-1: cancelled).
    function keyboardDone(text, cmdEnum) {
        const p = pendingAnswer
        pendingAnswer = null
        if (stack.currentItem === keyboard)
            stack.pop()
        if (p !== null && (p.screen === null || stack.currentItem === p.screen)
                && (p.cmd === null || cmdEnum === -1 || cmdEnum === p.cmd))
            p.handler(text, cmdEnum)
        keyboardSignal(text, cmdEnum)
    }
    function getJsonVal(jsonStr, key, defaultVal, subKey) {
        let j
        try { j = JSON.parse(jsonStr) } catch (e) { return defaultVal }
        if (j === null || typeof j !== "object" || !(key in j))
            return defaultVal
        if (subKey !== undefined && subKey !== "" && j[key] !== null && typeof j[key] === "object" && subKey in j[key])
            return j[key][subKey]
        return j[key]
    }

    // ---- navigation
    function show(item) {
        if (stack.currentItem === item)
            return
        if (stack.depth === 0)
            stack.push(item)
        else
            stack.replace(item)
    }
    function inStack(item) {
        for (let i = 0; i < stack.depth; ++i)
            if (stack.get(i, StackView.DontLoad) === item)
                return true
        return false
    }
    function popupClosed() {
        if (inStack(resultsScreen)) {
            stack.clear()
            stack.push(mainScreen)
        } else if (inStack(logScreen)) {
            stack.pop(logScreen)
        } else {
            stack.pop()
        }
    }
    function showConfirm(type, confirmText, progressText, state) {
        confirmScreen.csScreenType = type
        confirmScreen.csConfirmText = confirmText
        confirmScreen.csProgressText = progressText
        confirmScreen.csState = state === undefined ? "" : state
        confirmScreen.debugToggled = false
        show(confirmScreen)
    }
    readonly property var functions: ({
        "pump_back": ["pumpback", "Are You Sure You Want to Pumpback? Please Confirm that a Vessel is Connected, or You Risk Damaging the Unit.", "Pump Back in Progress"],
        "evac_hose": ["hose", "Are You Sure You Want to Evac Your Hose? Please Confirm that there is No Vessel Connected, or You Will Pump All Your Gas to Atmosphere.", "Evac Hose in Progress"],
        "leak_check": ["leakcheck", "Are You Sure You Want to Run a Leak Check?", "Leak Check in Progress"],
        "evac_bag": ["bag", "Are You Sure You Want to Evac Your Bag? This will Pump All Bag Contents to Atmosphere.", "Evac Bag in Progress"],
        "dry_system": ["dry", "Are You Sure You Want to Run the Dry System Function?", "Dry System Function in Progress"],
        "zero_sf6": ["zsf6", "Are You Sure You Want to Adjust Your SF6 Module Using 100% Pure SF6 Gas?\n\nBy clicking Yes, you confirm that: \n- You are Connected to 100% Pure SF6 Gas.\n- You have Evacuated the Hose and Internal Bag before Hooking up to the Gas.", "SF6 Adjusting Function in Progress"],
        "zero_sf6_at_0": ["zsf6_zero", "Are You Sure You Want to Adjust Your SF6 Module Using Pure N2 Gas?\n\nBy clicking Yes, you confirm that: \n- You are connected to Pure N2 Gas.\n- You have Evacuated the Hose and Internal Bag before Hooking up to the Gas.", "SF6 Adjusting Function in Progress"]
    })
    function launch(name) {
        const f = functions[name]
        showConfirm(f[0], f[1], f[2], "")
    }
    function pump_back() { launch("pump_back") }
    function evac_hose() { launch("evac_hose") }
    function leak_check() { launch("leak_check") }
    function evac_bag() { launch("evac_bag") }
    function dry_system() { launch("dry_system") }
    function zero_sf6() { launch("zero_sf6") }
    function zero_sf6_at_0() { launch("zero_sf6_at_0") }

    // ---- for the settings screens
    function showFirmwareUpdate() {
        firmwareUpdate.firmwareState = "USBMissing"
        firmwareUpdate.detectAttempts = 0
        show(firmwareUpdate)
    }
    // A screen's entry: the keyboard for its validator, the answer to screen.keyboardAnswer.
    function showKeyboardFor(screen, label, input, cmdEnum, validator, bottom, top) {
        expectKeyboardAnswer(screen, cmdEnum, screen.keyboardAnswer)
        if (validator === "IVAL")
            showIntKeyboard(label, input, cmdEnum, bottom, top)
        else if (validator === "DVAL")
            showDubKeyboard(label, input, cmdEnum, bottom, top)
        else
            showStringKeyboard(label, input, cmdEnum)
    }
    function resetSf6ZeroPoints() {
        BackEnd.reset_sf6_zero()
        showPopup("Reset SF6 0 Points", "All SF6 Module Zero Points have been Reset", "Dismiss", "", true)
    }

    // ---- polling
    function updateScreenData() {
        const c = stack.currentItem
        if (c === mainScreen) BackEnd.update(ZULEnums.MainScreen)
        else if (c === systemSettings) BackEnd.update(ZULEnums.SystemSettingsScreen)
        else if (c === moduleSettings || c === testLimitsScreen) BackEnd.update(ZULEnums.ModuleSettingsScreen)
        else if (c === logScreen) BackEnd.update(ZULEnums.LogScreen)
        else if (c === confirmScreen) BackEnd.update(ZULEnums.ConfirmScreen)
        else if (c === resultsScreen) BackEnd.update(ZULEnums.ResultsScreen)
        else if (c === firmwareUpdate) firmwareUpdate.updateFirmwareState()
    }
    Timer {
        id: poll
        interval: stack.currentItem === firmwareUpdate ? 1000 : 250
        repeat: true
        running: false
        onTriggered: windowRoot.updateScreenData()
    }

    // ---- the end of a test
    function resultsDone(doPumpback) {
        resultsScreen.resultsComplete.disconnect(resultsDone)
        if (BackEnd.get_auto_pumpback()) {
            if (BackEnd.auto_pumpback_running())
                showConfirm("pumpback", functions["pump_back"][1], functions["pump_back"][2], "progress")
            else
                show(mainScreen)
        } else if (doPumpback) {
            showConfirm("pumpback", functions["pump_back"][1], functions["pump_back"][2], "progress")
            BackEnd.do_run_operation("pumpback")
        } else {
            show(mainScreen)
        }
    }
    Connections {
        target: BackEnd
        function onTestComplete() {
            BackEnd.clear_test()
            resultsScreen.resultsComplete.disconnect(windowRoot.resultsDone)
            resultsScreen.resultsComplete.connect(windowRoot.resultsDone)
            if (BackEnd.get_auto_pumpback()) {
                console.log("run auto pumpback")
                BackEnd.run_auto_pumpback()
            }
            resultsScreen.loadRows()
            windowRoot.show(resultsScreen)
        }
    }

    Component.onCompleted: {
        stack.push(mainScreen)
        // The first poll now, not a poll interval after the first frame.
        updateScreenData()
        poll.start()
        const b = bootVariables
        if (b === null || b.bootcount >= b.bootlimit || b.ustate === 3)
            showPopup(updateFailedTitle, updateFailedText, "Dismiss", "", false)
        else if (b.ustate === 2)
            showPopup(updateSuccessTitle, updateSuccessText, "Dismiss", "", true)
    }

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        transform: Rotation {
            origin.x: windowRoot.flipped ? stack.width / 2 : stack.width
            origin.y: windowRoot.flipped ? stack.height / 2 : stack.height
            angle: windowRoot.flipped ? 180 : 0
        }
        pushEnter: null
        pushExit: null
        popEnter: null
        popExit: null
        replaceEnter: null
        replaceExit: null
        onCurrentItemChanged: windowRoot.activated(currentItem)

        MainScreen {
            id: mainScreen
            visible: false
            onSettingsClicked: windowRoot.show(mainSettings)
            onEvacHoseClicked: windowRoot.evac_hose()
            onLeakCheckClicked: windowRoot.leak_check()
            onEvacBagClicked: windowRoot.evac_bag()
            onPumpBackClicked: windowRoot.pump_back()
            onDrySystemClicked: windowRoot.dry_system()
        }
        MainSettings {
            id: mainSettings
            visible: false
            currentUserStr: advancedLogin.currentUserStr
            currentUser: advancedLogin.currentUser
            backBtn.onClicked: windowRoot.show(mainScreen)
            systemBtn.onClicked: windowRoot.show(systemSettings)
            userBtn.onClicked: windowRoot.show(advancedLogin)
            logBtn.onClicked: { logScreen.reset_page(); windowRoot.show(logScreen) }
            modulesBtn.onClicked: windowRoot.show(moduleSettings)
            testLimitsBtn.onClicked: windowRoot.show(testLimitsScreen)
            infoBtn.onClicked: windowRoot.show(licenseScreen)
            flipBtn.onClicked: windowRoot.flipped = !windowRoot.flipped
        }
        TestLimitsScreen {
            id: testLimitsScreen
            visible: false
            currentUser: advancedLogin.currentUser
            onBackClicked: windowRoot.show(mainSettings)
            onShowKeyboard: (label, input, command, validatorType, min, max) =>
                windowRoot.showKeyboardFor(testLimitsScreen, label, input, command, validatorType, min, max)
        }
        FirmwareUpdate {
            id: firmwareUpdate
            visible: false
            onBackClicked: if (!updating) windowRoot.show(mainSettings)
        }
        ResetSystem { id: resetSystem; visible: false; currentUser: advancedLogin.currentUser; onBackClicked: windowRoot.show(systemSettings) }
        Popup {
            id: popupScreen
            visible: false
            backBtn.onClicked: stack.pop()
            okBtn.onClicked: windowRoot.popupClosed()
            dismissBtn.onClicked: windowRoot.popupClosed()
        }
        ResultsScreen {
            id: resultsScreen
            visible: false
            onShowMetadataKeyboard: (label, input, cmdEnum) =>
                windowRoot.showKeyboardFor(resultsScreen, label, input, cmdEnum, "RGXVAL")
        }
        Keyboard {
            id: keyboard
            visible: false
            onSaved: (text, cmd) => windowRoot.keyboardDone(text, cmd)
            onCancelled: windowRoot.keyboardDone("", -1)
        }
        ModuleSettings {
            id: moduleSettings
            visible: false
            onBackClicked: windowRoot.show(mainSettings)
            onKeyboardRequested: (label, input, cmdEnum, validator, bottom, top) =>
                windowRoot.showKeyboardFor(moduleSettings, label, input, cmdEnum, validator, bottom, top)
        }
        SystemSettings {
            id: systemSettings
            visible: false
            onBackClicked: windowRoot.show(mainSettings)
            onKeyboardRequested: (label, input, cmdEnum, validator, bottom, top) =>
                windowRoot.showKeyboardFor(systemSettings, label, input, cmdEnum, validator, bottom, top)
            onSystemResetClicked: windowRoot.show(resetSystem)
            onUpdateClicked: windowRoot.showFirmwareUpdate()
            onAdjustSf6Clicked: windowRoot.zero_sf6()
            onAdjustSf6ZeroClicked: windowRoot.zero_sf6_at_0()
            onResetSf6Clicked: windowRoot.resetSf6ZeroPoints()
        }
        LogScreen {
            id: logScreen
            visible: false
            currentUser: advancedLogin.currentUser
            onBackClicked: windowRoot.show(mainSettings)
            onUpdate: BackEnd.update(ZULEnums.LogScreen)
            onPopupSignal: (title, data, okText, dismissText, success) => windowRoot.showPopup(title, data, okText, dismissText, success)
            onShowLogRenameKeyboard: (label, input, cmdEnum) =>
                windowRoot.showKeyboardFor(logScreen, label, input, cmdEnum, "RGXVAL")
        }
        ConfirmScreen {
            id: confirmScreen
            visible: false
            currentUser: advancedLogin.currentUser
            getJsonVal: windowRoot.getJsonVal
            csConfirmClicked: function(type) { BackEnd.do_run_operation(type) }
            csCancelClicked: function() { BackEnd.do_cancel(); windowRoot.show(mainScreen) }
            csExitClicked: function() { windowRoot.show(mainScreen) }
        }
        AdvancedLoginScreen {
            id: advancedLogin
            visible: false
            onBackClicked: windowRoot.show(mainSettings)
            onShowUserKeyboard: (label, cmdEnum) => windowRoot.showKeyboardFor(advancedLogin, label, "", cmdEnum, "RGXVAL")
            onShowPasswordKeyboard: (label, cmdEnum) => {
                windowRoot.expectKeyboardAnswer(advancedLogin, cmdEnum, advancedLogin.keyboardAnswer)
                windowRoot.showPasswordKeyboard(label, cmdEnum)
            }
        }
        LicenseScreen { id: licenseScreen; visible: false; onBackClicked: windowRoot.show(mainSettings) }
    }

    // Screens that start afresh each time they show.
    property bool keyboardWasOpen: false
    function activated(item) {
        // The keyboard was replaced (a finished test shows its results): its answer is owed to no one.
        if (item !== keyboard && !inStack(keyboard))
            pendingAnswer = null
        if (item === resultsScreen) {
            if (!keyboardWasOpen)
                resultsScreen.reset()
        } else if (item === keyboard) {
            keyboard.reset()
        } else if (item === moduleSettings) {
            moduleSettings.reset_selected_module()
        } else if (item === resetSystem) {
            resetSystem.reset_page()
        } else if (item === advancedLogin) {
            if (!keyboardWasOpen)
                advancedLogin.reset_page()
        }
        keyboardWasOpen = item === keyboard
    }
}
