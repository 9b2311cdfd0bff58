pragma Singleton
import QtQuick

// The theme of every screen: sizes, colours and fonts.
QtObject {
    readonly property int width: 1024
    readonly property int height: 600

    readonly property color mainColor: "#000000"
    readonly property color backgroundColor: "#F2EEE9"
    readonly property color activeColor: "#99D8E5"
    readonly property color passColor: "#97C8A5"
    readonly property color failColor: "#FF8D74"
    readonly property color warningColor: "#ffd374"
    readonly property color errorTextColor: "#C0392B"  // error lines on the background (failColor is a fill)
    readonly property color fontDefaultColor: backgroundColor
    readonly property color iconDefaultColor: backgroundColor
    readonly property color fontActiveColor: mainColor
    readonly property color iconActiveColor: mainColor

    readonly property int topMargin: 10
    readonly property int bottomMargin: 10
    readonly property int leftMargin: 20
    readonly property int fourBtnWidth: 231

    readonly property string family: "Inter"
    readonly property font smallFont: Qt.font({ family: family, pixelSize: 14, bold: true })
    readonly property font lessSmallFont: Qt.font({ family: family, pixelSize: 16, bold: true })
    readonly property font regularFont: Qt.font({ family: family, pointSize: 16, bold: true, letterSpacing: -0.172 })
    readonly property font semiLargeFont: Qt.font({ family: family, pixelSize: 24, bold: true })
    readonly property font moduleInfoFont: Qt.font({ family: family, pixelSize: 28, bold: true })
    readonly property font largeFont: Qt.font({ family: family, pixelSize: 32, bold: true })
    readonly property font keyFont: Qt.font({ family: family, pixelSize: 23, bold: true })
    readonly property font keyUpperFont: Qt.font({ family: family, pixelSize: 23, bold: true, capitalization: Font.AllUppercase })
    readonly property font keyLowerFont: Qt.font({ family: family, pixelSize: 23, bold: true, capitalization: Font.AllLowercase })
    readonly property font shiftKeyFont: Qt.font({ family: family, pixelSize: 14, bold: true })
    readonly property font shiftKeyUpperFont: Qt.font({ family: family, pixelSize: 14, bold: true, capitalization: Font.AllUppercase })
    readonly property font shiftKeyLowerFont: Qt.font({ family: family, pixelSize: 14, bold: true, capitalization: Font.AllLowercase })
}
