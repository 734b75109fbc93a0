import QtQuick
import Mozhou.Design

// A filter heading of the voice picker: a 28 px pill with its label and a down arrow; it has no action.
Rectangle {
    id: pill

    property string label: ""

    objectName: "voice-filter-" + label
    implicitWidth: row.implicitWidth + 24
    width: implicitWidth
    height: 28
    radius: 14
    color: Theme.raisedSurface
    border.width: 1
    border.color: Theme.border

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 2
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.label
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.Bold
        }
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "keyboard_arrow_down"
            size: 16
            width: 16
            height: 16
            color: Theme.textMuted
        }
    }
}
