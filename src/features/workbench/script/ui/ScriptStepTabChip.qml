import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script

// One tab of the narrow panel: dark filled and white when selected, transparent and grey otherwise.
AppPressable {
    id: chip

    property string label: ""
    property string iconName: ""
    property bool selected: false

    semanticLabel: label
    radius: 10
    implicitHeight: 40

    Rectangle {
        width: chip.width
        height: 40
        radius: 10
        color: chip.selected ? Theme.raisedSurface : "transparent"
        Behavior on color { ColorAnimation { duration: 160 } }

        Row {
            anchors.centerIn: parent
            spacing: 6
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 17
                height: 17
                size: 17
                name: chip.iconName
                color: chip.selected ? "white" : Theme.textMuted
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.label
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.Bold
                color: chip.selected ? "white" : Theme.textMuted
            }
        }
    }
}
