import QtQuick

// Stands in until the screen is built; the level stays Default (0; 1 Admin, 2 Debug).
PlaceholderScreen {
    screenName: "Advanced Login"
    property int currentUser: 0
    property string currentUserStr: "Default"
}
