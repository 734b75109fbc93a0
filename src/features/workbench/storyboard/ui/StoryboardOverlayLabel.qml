import QtQuick
import Mozhou.Design

// A bold text on a black pill at 72 %.
Rectangle {
    property alias text: label.text
    property alias textColor: label.color

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(0, 0, 0, 0.72)
    Text {
        id: label
        anchors.centerIn: parent
        color: "white"
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.bold: true
    }
}
