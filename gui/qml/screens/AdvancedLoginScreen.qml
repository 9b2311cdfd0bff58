import QtQuick
import QtQuick.Controls
import "../designer"
import "../widgets"
import BackEnd 1.0

// Raises the level of the running interface (no log-out: it holds until the program
// ends). Other screens read currentUser (0 Default, 1 Admin, 2 Debug) and currentUserStr.
Rectangle {
    id: root
    enum LoginState { Default, Admin, Debug }
    property int currentUser: AdvancedLoginScreen.Default
    readonly property string currentUserStr: ["Default", "Admin", "Debug"][currentUser] || "Default"
    property string userName: ""
    // Held only until the next login attempt; the field shows dots.
    property string password: ""
    property string message: ""
    property bool loggedIn: false
    property int successMs: 3000
    readonly property int userCmd: 0
    readonly property int passwordCmd: 1
    property alias backBtn: nav.btn
    property alias userField: userField
    property alias passwordField: passwordField
    property alias loginBtn: loginBtn
    property alias successTimer: successTimer
    signal backClicked()
    signal showUserKeyboard(string label, int cmdEnum)
    signal showPasswordKeyboard(string label, int cmdEnum)
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor

    // Fresh on entry: nothing typed, no message.
    function reset_page() {
        successTimer.stop()
        loggedIn = false
        userName = ""
        password = ""
        message = ""
    }
    function keyboardAnswer(msg, cmdEnum) {
        if (cmdEnum === userCmd)
            userName = msg
        else if (cmdEnum === passwordCmd)
            password = msg
    }
    function login() {
        const r = BackEnd.login(userName, password)
        password = ""
        if (r === -2) {
            message = "Error: Invalid username"
        } else if (r === -3) {
            // The password file was damaged: no default comes back, a service engineer sets one.
            message = "Error: Login locked for user " + userName + ": set a new password with zul_gui_passwd"
        } else if (r < 1) {
            message = "Error: Bad password for user " + userName
        } else {
            currentUser = r
            message = "Login Successful!"
            loggedIn = true
            successTimer.restart()
        }
    }

    TopNavBar {
        id: nav
        state: "title"
        pageTitle: "Admin Login"
        showTime: false
    }
    Connections {
        target: nav.btn
        function onClicked() {
            root.successTimer.stop()
            root.reset_page()
            root.backClicked()
        }
    }
    Timer {
        id: successTimer
        interval: root.successMs
        onTriggered: {
            root.reset_page()
            root.backClicked()
        }
    }
    Rectangle {
        id: icon
        objectName: "userIcon"
        x: 112
        y: 150
        width: 200
        height: 200
        radius: 100
        color: Constants.mainColor
        visible: !root.loggedIn
        Image {
            anchors.centerIn: parent
            width: 120
            height: 120
            sourceSize.width: 120
            sourceSize.height: 120
            source: "../widgets/assets/appbar.user.svg"
        }
    }
    Text {
        id: current
        objectName: "currentUserText"
        x: 40
        y: 372
        width: 344
        horizontalAlignment: Text.AlignHCenter
        visible: !root.loggedIn
        text: "Current User: " + root.currentUserStr
        font: Constants.semiLargeFont
        color: Constants.mainColor
    }
    Column {
        x: 440
        y: 130
        spacing: 24
        visible: !root.loggedIn
        InputField {
            id: userField
            objectName: "userField"
            width: 540
            labelText: "Username"
            text: root.userName
            btn.onClicked: root.showUserKeyboard("Username", root.userCmd)
        }
        InputField {
            id: passwordField
            objectName: "passwordField"
            width: 540
            labelText: "Password"
            text: "\u2022".repeat(root.password.length)
            btn.onClicked: root.showPasswordKeyboard("Password", root.passwordCmd)
        }
        SmallWideBtn {
            id: loginBtn
            objectName: "loginBtn"
            x: 540 - width
            btnText: "Login"
            onClicked: root.login()
        }
    }
    Image {
        objectName: "loginCheck"
        x: (root.width - width) / 2
        y: 130
        width: 160
        height: 160
        sourceSize.width: 160
        sourceSize.height: 160
        visible: root.loggedIn
        source: "../widgets/assets/check_large.svg"
    }
    Text {
        id: messageText
        objectName: "loginMessage"
        x: root.loggedIn ? 60 : 440
        y: root.loggedIn ? 330 : 450
        width: root.loggedIn ? root.width - 120 : 540
        horizontalAlignment: root.loggedIn ? Text.AlignHCenter : Text.AlignLeft
        wrapMode: Text.Wrap
        maximumLineCount: 3  // a long typed name stays on the screen
        elide: Text.ElideRight
        visible: root.message !== ""
        text: root.message
        font: root.loggedIn ? Constants.largeFont : Constants.semiLargeFont
        color: root.loggedIn ? Constants.mainColor : Constants.errorTextColor
    }
}
