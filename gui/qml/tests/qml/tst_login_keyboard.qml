import QtQuick
import QtTest
import BackEnd 1.0

// The on-screen keyboard driven by its keys, the advanced login and the system reset,
// all inside the shell.
TestCase {
    id: tc
    name: "LoginKeyboard"
    when: windowShown
    property var app: null
    property var answers: []

    function initTestCase() {
        probe.captureLog()
    }
    function makeApp() {
        probe.setBoot(["-b", "0", "-l", "3", "-s", "0"])
        const c = Qt.createComponent("qrc:/qml/App.qml")
        verify(c.status === Component.Ready, c.errorString())
        const a = c.createObject(null)
        verify(a !== null)
        a.pollTimer.stop()
        probe.clearSent()
        return a
    }
    function init() {
        app = makeApp()
        answers = []
    }
    function cleanup() {
        if (app !== null) {
            app.destroy()
            app = null
        }
        probe.clearSent()
        probe.setSendResult(0)
    }
    function listen() {
        app.onNextKeyboardAnswer(function(msg, cmd) { tc.answers.push([msg, cmd]) })
    }
    function visibleByName(parent, name) {
        if (parent.objectName === name && parent.visible)
            return parent
        const kids = parent.children
        for (let i = 0; i < kids.length; ++i) {
            const r = visibleByName(kids[i], name)
            if (r !== null)
                return r
        }
        return null
    }
    function clickItem(item) {
        verify(item !== null && item.visible, "clicked item is visible")
        mouseClick(item, item.width / 2, item.height / 2)
    }
    function press(name) {
        const k = visibleByName(app.keyboard, name)
        verify(k !== null, "key " + name + " is shown")
        clickItem(k)
    }
    // Types on the pad that is shown: letters (lower case), space, or the number keys.
    function typeKeys(text) {
        for (const ch of text) {
            if (app.keyboard.numberPadShown)
                press("nkey_" + ch)
            else
                press(ch === " " ? "spaceKey" : "lkey_" + ch)
        }
    }
    function raises() {
        let n = 0
        for (let i = 0; i < probe.sentCount(); ++i)
            n += probe.sentId(i) === probe.cmd("raise_user") ? 1 : 0
        return n
    }

    // ---- keyboard

    function test_bounds_clamp_and_refuse_data() {
        return [
            { tag: "whole above", kind: "int", bottom: 1, top: 499, typed: "500", shown: "499", taken: false },
            { tag: "whole at the top", kind: "int", bottom: 1, top: 499, typed: "499", shown: "499", taken: true },
            { tag: "whole below", kind: "int", bottom: 2, top: 99, typed: "1", shown: "2", taken: false },
            { tag: "decimal above", kind: "dub", bottom: 0, top: 99.9, typed: "99.95", shown: "99.9", taken: false },
            { tag: "decimal below", kind: "dub", bottom: -55, top: 0, typed: "-60", shown: "-55", taken: false },
            { tag: "decimal inside", kind: "dub", bottom: -55, top: 0, typed: "-36.5", shown: "-36.5", taken: true },
        ]
    }
    function test_bounds_clamp_and_refuse(row) {
        listen()
        if (row.kind === "int")
            app.showIntKeyboard("Limit", "3", 5, row.bottom, row.top)
        else
            app.showDubKeyboard("Limit", "3", 5, row.bottom, row.top)
        verify(app.stack.currentItem === app.keyboard)
        verify(app.keyboard.numberPadShown)
        compare(app.keyboard.input.placeholderText, "3")
        typeKeys(row.typed)
        compare(app.keyboard.input.text, row.typed)
        press("nsaveKey")
        compare(app.keyboard.input.text, row.shown)
        if (row.taken) {
            compare(answers.length, 1)
            compare(answers[0][0], row.shown)
            compare(answers[0][1], 5)
            return
        }
        compare(answers.length, 0)
        verify(app.stack.currentItem === app.keyboard)
        verify(app.keyboard.errorVisible)
        verify(visibleByName(app.keyboard, "keyboardError").text.indexOf(String(row.bottom)) >= 0)
        // The bound put in its place is taken on the next save.
        press("nsaveKey")
        compare(answers.length, 1)
        compare(answers[0][0], row.shown)
    }

    function test_validator_refuses_while_typing() {
        app.showIntKeyboard("SO2", "", 5, 1, 499)
        typeKeys("500")
        typeKeys("0")  // 5000 can never fit
        compare(app.keyboard.input.text, "500")
        press("nbackspaceKey")
        typeKeys(".")  // no fractions in a whole number
        compare(app.keyboard.input.text, "50")
        typeKeys("-")  // nor a sign below a positive bottom
        compare(app.keyboard.input.text, "50")
        // Letters from the other pad cannot reach a number either.
        press("nswapKey")
        typeKeys("e")
        compare(app.keyboard.input.text, "50")
    }

    function test_unparsable_numbers_refused_data() {
        return [
            { tag: "dash", kind: "dub", text: "-" },
            { tag: "dot", kind: "dub", text: "." },
            { tag: "exponent", kind: "dub", text: "1e" },
            { tag: "dash dot", kind: "dub", text: "-." },
            { tag: "empty", kind: "dub", text: "" },
            { tag: "letters", kind: "dub", text: "abc" },
            { tag: "whole: fraction", kind: "int", text: "2.5" },
            { tag: "whole: exponent", kind: "int", text: "1e2" },
            { tag: "whole: dash", kind: "int", text: "-" },
        ]
    }
    function test_unparsable_numbers_refused(row) {
        listen()
        if (row.kind === "int")
            app.showIntKeyboard("Limit", "", 7, -10, 10)
        else
            app.showDubKeyboard("Limit", "", 7, -10, 10)
        app.keyboard.input.text = row.text
        press("nsaveKey")
        compare(answers.length, 0)
        verify(app.stack.currentItem === app.keyboard)
        verify(app.keyboard.errorVisible)
        compare(app.keyboard.input.text, row.text)
        // Any key hides the error again.
        press("clearKey")
        typeKeys("3")
        verify(!app.keyboard.errorVisible)
        press("nsaveKey")
        compare(answers.length, 1)
        compare(answers[0][0], "3")
    }

    function test_the_201st_character_is_refused() {
        listen()
        app.showStringKeyboard("Notes", "", 3)
        compare(app.keyboard.maxLen, 200)
        app.keyboard.input.text = "a".repeat(199)
        app.keyboard.input.cursorPosition = 199
        typeKeys("b")
        compare(app.keyboard.input.length, 200)
        typeKeys("c")
        typeKeys(" ")
        compare(app.keyboard.input.length, 200)
        compare(app.keyboard.input.text, "a".repeat(199) + "b")
        press("lsaveKey")
        compare(answers[0][0], "a".repeat(199) + "b")
    }

    function test_insert_at_cursor_and_backspace() {
        app.showStringKeyboard("Name", "hllo", 4)
        const f = app.keyboard.input
        compare(f.text, "hllo")
        compare(f.cursorPosition, 4)
        f.cursorPosition = 1
        typeKeys("e")
        compare(f.text, "hello")
        compare(f.cursorPosition, 2)
        press("lbackspaceKey")  // the character left of the cursor
        compare(f.text, "hllo")
        compare(f.cursorPosition, 1)
        press("lbackspaceKey")
        press("lbackspaceKey")  // nothing left of the cursor
        compare(f.text, "llo")
        compare(f.cursorPosition, 0)
        f.cursorPosition = 3
        press("lbackspaceKey")
        compare(f.text, "ll")
    }

    function test_shift_swap_and_clear() {
        app.showStringKeyboard("Location", "", 2)
        verify(!app.keyboard.numberPadShown)
        const q = visibleByName(app.keyboard, "lkey_q")
        compare(q.keyText, "q")
        press("shiftKey")
        compare(q.keyText, "Q")
        verify(visibleByName(app.keyboard, "shiftKey").active)
        typeKeys("qw")
        press("shiftKey")  // shift toggles
        typeKeys("q")
        compare(app.keyboard.input.text, "QWq")
        press("lswapKey")
        verify(app.keyboard.numberPadShown)
        typeKeys("12")
        press("nswapKey")
        typeKeys(",?.")
        compare(app.keyboard.input.text, "QWq12,?.")
        press("lswapKey")
        press("clearKey")
        compare(app.keyboard.input.text, "")
    }

    function test_cursor_stays_in_view() {
        app.showStringKeyboard("Notes", "", 3)
        const f = app.keyboard.input
        for (let i = 0; i < 60; ++i)
            typeKeys("w")
        verify(f.contentWidth > f.width, "the text is longer than the line")
        verify(f.cursorRectangle.x >= 0 && f.cursorRectangle.x <= f.width, "cursor at the end in view")
        f.cursorPosition = 0
        verify(f.cursorRectangle.x >= 0 && f.cursorRectangle.x <= f.width, "cursor at the start in view")
        typeKeys("m")
        compare(f.text.charAt(0), "m")
        verify(f.cursorRectangle.x >= 0 && f.cursorRectangle.x <= f.width)
    }

    function test_masked_echo() {
        listen()
        app.showPasswordKeyboard("Password", 1)
        const f = app.keyboard.input
        compare(f.echoMode, TextInput.Password)
        compare(f.text, "")
        compare(app.keyboard.keyboardLabel, "Password")
        typeKeys("secret")
        compare(f.text, "secret")
        compare(f.displayText.length, 6)
        verify(f.displayText.indexOf("s") < 0 && f.displayText.indexOf("e") < 0)
        press("lsaveKey")
        compare(answers[0][0], "secret")
        // Nothing of it stays behind, and the next keyboard shows its text again.
        compare(f.text, "")
        compare(f.echoMode, TextInput.Normal)
        app.showStringKeyboard("User", "Ann", 0)
        compare(f.echoMode, TextInput.Normal)
        compare(f.displayText, "Ann")
        // Left by the back button, it forgets the secret just as well.
        app.stack.pop()
        app.showPasswordKeyboard("Password", 1)
        typeKeys("abc")
        clickItem(app.keyboard.backBtn)
        compare(f.text, "")
        compare(f.echoMode, TextInput.Normal)
    }

    // ---- advanced login

    function loginAs(user, password) {
        clickItem(app.advancedLogin.userField.btn)
        verify(app.stack.currentItem === app.keyboard)
        compare(app.keyboard.keyboardLabel, "Username")
        compare(app.keyboard.input.text, "")
        compare(app.keyboard.input.echoMode, TextInput.Normal)
        typeKeys(user)
        press("lsaveKey")
        verify(app.stack.currentItem === app.advancedLogin)
        compare(app.advancedLogin.userField.text, user)
        clickItem(app.advancedLogin.passwordField.btn)
        compare(app.keyboard.keyboardLabel, "Password")
        compare(app.keyboard.input.echoMode, TextInput.Password)
        typeKeys(password)
        press("lsaveKey")
        verify(app.stack.currentItem === app.advancedLogin)
        // The login screen shows dots, never the password.
        compare(app.advancedLogin.passwordField.text, "\u2022".repeat(password.length))
        clickItem(app.advancedLogin.loginBtn)
    }

    // A damaged password file brings no default back: the login says it is locked and how to mend it.
    function test_damaged_password_file_locks_the_login() {
        probe.writeFile("/data/cfg/zul_gui_passwords.json", "{\"admin\": ")
        app.show(app.mainSettings)
        clickItem(app.mainSettings.userBtn)
        loginAs("admin", "quorbital")
        compare(visibleByName(app.advancedLogin, "loginMessage").text,
                "Error: Login locked for user admin: set a new password with zul_gui_passwd")
        compare(app.advancedLogin.currentUser, 0)
        verify(probe.exists("/data/cfg/zul_gui_passwords.json.bad"))
        // Gone altogether is a first start again: the defaults.
        verify(probe.removeFile("/data/cfg/zul_gui_passwords.json"))
        verify(probe.removeFile("/data/cfg/zul_gui_passwords.json.bad"))
    }

    function test_login_table_data() {
        return [
            { tag: "admin", user: "admin", password: "quorbital", level: 1, text: "Login Successful!" },
            { tag: "admin wrong", user: "admin", password: "mintgrove", level: 0, text: "Error: Bad password for user admin" },
            { tag: "debug", user: "debug", password: "mintgrove", level: 2, text: "Login Successful!" },
            { tag: "debug wrong", user: "debug", password: "quorbita", level: 0, text: "Error: Bad password for user debug" },
            { tag: "unknown", user: "guest", password: "quorbital", level: 0, text: "Error: Invalid username" },
        ]
    }
    function test_login_table(row) {
        app.show(app.mainSettings)
        clickItem(app.mainSettings.userBtn)
        verify(app.stack.currentItem === app.advancedLogin)
        compare(app.advancedLogin.currentUserStr, "Default")
        const firstRaise = !probe.advancedUser()
        app.advancedLogin.successMs = 30
        loginAs(row.user, row.password)
        compare(visibleByName(app.advancedLogin, "loginMessage").text, row.text)
        compare(app.advancedLogin.currentUser, row.level)
        compare(app.mainSettings.currentUser, row.level)
        compare(app.confirmScreen.currentUser, row.level)
        compare(raises(), row.level > 0 && firstRaise ? 1 : 0)
        if (row.level === 0) {
            compare(app.advancedLogin.currentUserStr, "Default")
            verify(app.advancedLogin.userField.visible)
            compare(app.advancedLogin.passwordField.text, "")  // typed again for the next try
            verify(app.stack.currentItem === app.advancedLogin)
        } else {
            compare(app.advancedLogin.currentUserStr, row.level === 1 ? "Admin" : "Debug")
            compare(app.mainSettings.currentUserStr, app.advancedLogin.currentUserStr)
            verify(!app.advancedLogin.userField.visible)
            verify(visibleByName(app.advancedLogin, "userIcon") === null)
            // Shown for successMs, then back to the settings with the layout restored.
            tryCompare(app.stack, "currentItem", app.mainSettings)
            verify(!app.advancedLogin.loggedIn)
            compare(app.advancedLogin.message, "")
        }
        compare(probe.loggedWith(row.password), 0)
    }

    function test_success_message_lasts_three_seconds_by_default() {
        compare(app.advancedLogin.successMs, 3000)
        compare(app.advancedLogin.successTimer.interval, 3000)
        verify(!app.advancedLogin.successTimer.repeat)
    }

    function test_levels_after_the_first_raise() {
        app.show(app.advancedLogin)
        app.advancedLogin.successMs = 100000  // stays on the screen
        loginAs("admin", "quorbital")
        compare(app.advancedLogin.currentUser, 1)
        app.advancedLogin.reset_page()
        probe.clearSent()
        loginAs("admin", "wrong")
        compare(app.advancedLogin.currentUser, 1)  // an error leaves the level
        compare(app.advancedLogin.currentUserStr, "Admin")
        loginAs("debug", "mintgrove")
        compare(app.advancedLogin.currentUser, 2)
        compare(raises(), 0)  // the controller's toggle is sent on the first raise only
        compare(probe.loggedWith("quorbital") + probe.loggedWith("mintgrove") + probe.loggedWith("wrong"), 0)
        verify(probe.loggedCount() > 0)
    }

    function test_entering_the_screen_forgets_what_was_typed() {
        app.show(app.advancedLogin)
        app.advancedLogin.userName = "admin"
        app.advancedLogin.password = "x"
        app.advancedLogin.message = "Error: Invalid username"
        app.show(app.mainSettings)
        app.show(app.advancedLogin)
        compare(app.advancedLogin.userField.text, "")
        compare(app.advancedLogin.passwordField.text, "")
        compare(app.advancedLogin.message, "")
    }

    // ---- reset

    function test_reset_data() {
        return [
            { tag: "default", level: 0, rc: 0, cmd: "reset_system", state: "Success",
              text: "Reset Successful! Please Reboot your Dorn to Complete the Reset." },
            { tag: "admin", level: 1, rc: 0, cmd: "reset_system", state: "Success",
              text: "Reset Successful! Please Reboot your Dorn to Complete the Reset." },
            { tag: "debug rewrites the files", level: 2, rc: 0, cmd: "rewrite_cfgs", state: "Success",
              text: "Reset Successful! Please Reboot your Dorn to Complete the Reset." },
            { tag: "send fails", level: 0, rc: 29, cmd: "reset_system", state: "Fail",
              text: "Reset System Failed: \nUnable to Reset System Config" },
        ]
    }
    function test_reset(row) {
        app.advancedLogin.currentUser = row.level
        app.show(app.systemSettings)
        app.show(app.resetSystem)
        const r = app.resetSystem
        compare(r.resetState, "Confirm")
        compare(visibleByName(r, "resetText").text,
                "Would You Like to Reset Your Dorn? This will Delete all Logs and Reset any Settings to Default.")
        probe.setSendResult(row.rc)
        clickItem(r.yesBtn)
        compare(r.resetState, "Resetting")
        compare(visibleByName(r, "resetText").text, "Resetting system, please wait...")
        verify(!r.yesBtn.visible && !r.backBtn.visible)
        tryCompare(r, "resetState", row.state)
        compare(visibleByName(r, "resetText").text, row.text)
        if (row.rc === 0) {  // a refused send is not recorded by the fake link
            compare(probe.sentCount(), 1)
            compare(probe.sentId(0), probe.cmd(row.cmd))
        }
        clickItem(r.dismissBtn)
        verify(app.stack.currentItem === app.systemSettings)
        // Asked again on the next visit.
        app.show(r)
        compare(r.resetState, "Confirm")
    }

    function test_reset_no_leaves_untouched() {
        app.show(app.resetSystem)
        clickItem(app.resetSystem.noBtn)
        verify(app.stack.currentItem === app.systemSettings)
        compare(probe.sentCount(), 0)
    }
}
