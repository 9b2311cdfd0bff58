import QtQuick
import content

App {
    width: 1024
    height: 600
}
