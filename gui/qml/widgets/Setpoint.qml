import QtQuick
import "../designer"

// The single, wide form of the labelled value button (same API as SmallSetpoint).
SmallSetpoint {
    width: 450
    height: 110
    labelFont: Constants.semiLargeFont
    setpointFont: Constants.largeFont
}
