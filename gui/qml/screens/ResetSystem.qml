import QtQuick

// Stands in until the screen is built.
PlaceholderScreen {
    screenName: "Reset System"
    function reset_page() {}
}
