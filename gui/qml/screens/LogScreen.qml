import QtQuick

// Stands in until the screen is built.
PlaceholderScreen {
    screenName: "Log"
}
