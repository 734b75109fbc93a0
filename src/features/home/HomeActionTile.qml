import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

// One creation tile: a 56 high pill with the add-circle icon and, 18 after it, the bold label. Its fill lightens
// while the pointer is over it; the whole tile is the tap target, and Enter presses it like a click.
T.AbstractButton {
    id: tile

    property string label
    readonly property bool lit: hovered && enabled

    implicitWidth: 220
    implicitHeight: 56
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    Accessible.role: Accessible.Button
    Accessible.name: label

    Keys.onReturnPressed: tile.clicked()
    Keys.onEnterPressed: tile.clicked()

    background: Rectangle {
        objectName: tile.objectName + "-fill"
        radius: height / 2
        color: tile.pressed ? Theme.alpha(Theme.text, 0.20)
                            : tile.lit ? Theme.alpha(Theme.text, 0.16) : Theme.alpha(Theme.text, 0.08)
        border.width: 1
        border.color: Theme.alpha(Theme.gold, tile.lit ? 0.70 : 0.45)
        Behavior on color { ColorAnimation { duration: 180 } }
        Behavior on border.color { ColorAnimation { duration: 180 } }

        AppFocusRing {
            shown: tile.visualFocus
            controlRadius: tile.height / 2
        }
    }

    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: 18
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                size: 22
                name: "add_circle_outline"
                color: Theme.gold
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: tile.label
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
            }
        }
    }
}
