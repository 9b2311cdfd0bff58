import QtQuick
import "../designer"

// Kept for the leak-check layout; no screen shows it.
Item {
    enum LCState { LCTesting, LCPass, LCFail, LCDisconnected }
    property var moduleTypes: ["DC", "DC", "DC", "DC", "DC", "DC", "DC", "DC", "DC"]
    width: 730
    height: 137.5
}
