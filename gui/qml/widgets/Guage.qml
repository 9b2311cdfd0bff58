import QtQuick
import QtQuick.Controls
import BackEnd 1.0
import "../designer"

// The vessel pressure and bag fill dials, and the auxiliary storage switch.
Rectangle {
    id: root
    property string bagValue: "0"
    property string bagUnits: "%"
    property real bagFill: 0
    property string vesselReading: "400"
    property string vesselUnits: "PSIG"
    property real vesselFill: 0
    property real vesselMinValue: 0
    property real vesselMaxValue: 400
    property alias vesselDial: vesselDial
    property alias bagDial: bagDial
    property alias auxCheckBox: auxCheck
    width: 218.75
    height: 425
    radius: 12
    color: Constants.activeColor

    component Dial: Item {
        id: dial
        property alias bar: rb
        property string label
        property string reading
        property string units
        width: 172
        height: 172
        Image {
            anchors.fill: parent
            source: "assets/guage_background.svg"
            sourceSize.width: 172
            sourceSize.height: 172
        }
        RadialBar {
            id: rb
            anchors.fill: parent
            startAngle: 180
            spanAngle: 360
            dialWidth: 10
            dialType: RadialBar.DialType.NoDial
            progressColor: Constants.mainColor
        }
        Column {
            anchors.centerIn: parent
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: dial.label; font: Constants.smallFont; color: Constants.mainColor }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: dial.reading; font: Constants.semiLargeFont; color: Constants.mainColor }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: dial.units; font: Constants.smallFont; color: Constants.mainColor }
        }
    }

    Dial {
        id: vesselDial
        objectName: "vesselDial"
        x: (root.width - width) / 2
        y: 12
        label: "Input"
        reading: root.vesselReading
        units: root.vesselUnits
        bar.minValue: root.vesselMinValue
        bar.maxValue: root.vesselMaxValue
        bar.value: root.vesselFill
    }
    Dial {
        id: bagDial
        objectName: "bagDial"
        x: (root.width - width) / 2
        y: vesselDial.y + vesselDial.height + 8
        label: "Storage"
        reading: root.bagValue
        units: root.bagUnits
        bar.minValue: 0
        bar.maxValue: 100
        bar.value: root.bagFill
        bar.progressColor: root.bagFill > 0.9 * bar.maxValue ? Constants.failColor : Constants.mainColor
    }
    Rectangle {
        id: auxBox
        x: 10
        width: root.width - 20
        height: 50
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        radius: 8
        color: Constants.backgroundColor
        border.width: 4
        border.color: Constants.mainColor
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "Aux. Storage"
            font: Constants.regularFont
            color: Constants.mainColor
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.setExtBag(!auxCheck.checked)
        }
        ZULCheckBox {
            id: auxCheck
            objectName: "auxCheck"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 42
            height: 42
            checked: BackEnd.m_state_cfg.bag.external_bag_enabled !== 0
            onClicked: root.setExtBag(checked)
        }
    }

    // Asks the back end; the check box shows what it reports, not what was asked.
    function setExtBag(enable) {
        const got = BackEnd.enable_ext_bag(enable)
        auxCheck.checked = Qt.binding(function() { return BackEnd.m_state_cfg.bag.external_bag_enabled !== 0 })
        if (auxCheck.checked !== got)
            auxCheck.checked = got
    }
}
