import QtQuick
import QtQuick.Window
import Worker 1.0
import tav_swupdate

Window {
    id: windowRoot
    width: 1024
    height: 600
    visible: true
    title: "tav_swupdate"

    // The display is mounted upside down; the flip setting is not used.
    property bool flipped: true

    Rectangle {
        id: root
        objectName: "root"
        anchors.fill: parent

        transform: Rotation {
            origin.x: windowRoot.flipped ? root.width / 2 : root.width
            origin.y: windowRoot.flipped ? root.height / 2 : root.height
            angle: windowRoot.flipped ? 180 : 0
        }

        Image {
            id: image
            objectName: "image"
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.topMargin: CustomData.imageTopMargin
            source: CustomData.imagePath
            fillMode: Image.PreserveAspectCrop
        }

        Item {
            id: strip
            z: 1
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottomMargin: CustomData.progressBottomMargin
            height: prg.height

            TAVProgress {
                id: prg
                objectName: "progressBar"
                anchors.centerIn: parent
                value: 0
                from: 0.0
                to: 100.0
            }

            Text {
                id: updateText
                objectName: "updateText"
                anchors.bottom: prg.top
                anchors.bottomMargin: 10
                anchors.horizontalCenter: prg.horizontalCenter
                width: prg.width
                // 40 high, growing upwards when a long text wraps, so no line hides behind the bar.
                height: Math.max(40, implicitHeight)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                color: CustomData.textColor
                font: Constants.settingsNormalTextFont
                text: "Update Started. Unpacking Files, Please Wait..."
            }
        }

        Connections {
            target: Worker
            function onProgressChanged() { prg.value = Worker.progress }
            function onProgressTextChanged() { updateText.text = Worker.progressText }
        }
    }

    Component.onCompleted: {
        if (BootVariables.ustate === 2) {
            updateText.text = "Still testing previous update, please reboot and try update again."
            // A notify-type service would otherwise be stopped at its start time-out.
            Worker.notifyReady()
        } else {
            Worker.start()
        }
    }
}
