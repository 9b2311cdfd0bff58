import QtQuick

// Stands in until the screen is built.
PlaceholderScreen {
    screenName: "Module Settings"
    function reset_selected_module() {}
}
