pragma Singleton
import QtQuick

QtObject {
    readonly property int width: 1920
    readonly property int height: 1080

    property string relativeFontDirectory: "fonts"

    readonly property font font: Qt.font({
        family: Qt.application.font.family,
        pointSize: Qt.application.font.pointSize
    })
    readonly property font largeFont: Qt.font({
        family: Qt.application.font.family,
        pointSize: Qt.application.font.pointSize * 1.6
    })

    readonly property color backgroundColor: "#EAEAEA"

    // The condensed medium cut is not shipped: both faces are Noto Sans Regular.
    property FontLoader primaryFont: FontLoader {
        source: "../content/fonts/NotoSans/static/NotoSans-Regular.ttf"
    }
    property FontLoader regularFont: FontLoader {
        source: "../content/fonts/NotoSans/static/NotoSans-Regular.ttf"
    }

    readonly property font settingsNormalTextFont: Qt.font({
        family: primaryFont.name,
        pixelSize: 24
    })
}
