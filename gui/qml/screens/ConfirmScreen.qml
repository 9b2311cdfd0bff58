import QtQuick
import BackEnd 1.0
import "../designer"
import "../widgets"

// One screen for every service function: question, progress, result.
ConfirmScreenForm {
    id: root
    property string csConfirmText: ""
    property string csProgressText: ""
    property string csScreenType: "hose"
    property string csState: ""
    property int currentUser: 0
    property var csConfirmClicked: function(type) {}
    property var csCancelClicked: function() {}
    property var csExitClicked: function() {}
    property var getJsonVal: function(json, key, def, sub) {
        try {
            const j = JSON.parse(json)
            if (sub !== undefined && sub !== "" && j[key] !== undefined && j[key] !== null && j[key][sub] !== undefined)
                return j[key][sub]
            return j[key] !== undefined ? j[key] : def
        } catch (e) {
            return def
        }
    }
    property string csJson: BackEnd.cs_data.csJson
    property bool debugToggled: false
    readonly property bool operationComplete: getJsonVal(csJson, "complete", false)
    readonly property bool success: getJsonVal(csJson, "success", false)
    readonly property string screenState: {
        if (csState === "progress" && operationComplete)
            return "complete"
        if (csState === "progress") {
            switch (csScreenType) {
            case "hose": return "progress_hose"
            case "leakcheck": return "progress_leakcheck"
            case "bag": return "progress_bag"
            case "pumpback": return "progress_pumpback"
            default: return "progress_dry_system"
            }
        }
        return "start"
    }

    // JSON indented by two blanks, each array on one line.
    function formatJson(text) {
        let v
        try { v = JSON.parse(text) } catch (e) { return text }
        function fmt(x, ind) {
            if (Array.isArray(x))
                return "[" + x.map(function(e) { return JSON.stringify(e) }).join(", ") + "]"
            if (x !== null && typeof x === "object") {
                const keys = Object.keys(x)
                if (keys.length === 0)
                    return "{}"
                const pad = ind + "  "
                return "{\n" + keys.map(function(k) { return pad + JSON.stringify(k) + ": " + fmt(x[k], pad) }).join(",\n")
                        + "\n" + ind + "}"
            }
            return JSON.stringify(x)
        }
        return fmt(v, "")
    }

    titleText: {
        switch (csScreenType) {
        case "hose": return "Evac Hose"
        case "bag": return "Evac Bag"
        case "pumpback": return "Pump Back"
        case "leakcheck": return "Leak Check"
        case "dry": return "Dry System"
        default: return "Adjust SF6 Modules"
        }
    }
    questionText: csConfirmText
    progressText: {
        const p = getJsonVal(csJson, "progress_text", "")
        return p !== "" ? p : csProgressText
    }
    resultText: getJsonVal(csJson, "result_text", "Operation Complete")
    debugText: getJsonVal(csJson, "debug_text", "")
    resultSuccess: success
    elapsedText: BackEnd.cs_data.csElapsedTm
    debugJson: showDebug ? formatJson(csJson) : ""
    showDebug: currentUser === 2 || debugToggled
    showAdmin: currentUser === 1
    picture: screenState === "progress_hose" ? "../widgets/assets/hose.svg"
           : screenState === "progress_bag" ? "../widgets/assets/bag.svg"
           : screenState === "progress_pumpback" ? "../widgets/assets/pumpback.svg" : ""
    startArea.visible: screenState === "start"
    progressArea.visible: screenState.indexOf("progress_") === 0
    resultArea.visible: screenState === "complete"
    countdown.visible: csState === "progress"

    yesBtn.onClicked: { csState = "progress"; csConfirmClicked(csScreenType) }
    noBtn.onClicked: { csState = ""; csExitClicked() }
    cancelBtn.onClicked: { csState = ""; csCancelClicked() }
    dismissBtn.onClicked: { csState = ""; csExitClicked() }
    debugBtn.onClicked: debugToggled = !debugToggled
}
