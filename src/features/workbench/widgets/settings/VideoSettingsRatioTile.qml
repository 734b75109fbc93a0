import QtQuick
import Mozhou.Design

// One tile of the aspect-ratio bar: a frame of the ratio's shape above its text.
AppPressable {
    id: tile

    property string ratio: ""
    // "portrait", "landscape" or "square".
    property string frameShape: "portrait"
    property bool chosen: false
    property bool divider: true

    radius: 3
    semanticLabel: ratio
    Accessible.checkable: true
    Accessible.checked: chosen

    Item {
        width: tile.width
        height: tile.height

        Rectangle {
            anchors.fill: parent
            radius: 3
            color: tile.chosen ? Theme.alpha(Theme.gold, 0.16)
                 : tile.hovered ? Theme.alpha(Theme.text, 0.06) : "transparent"
        }
        Column {
            anchors.centerIn: parent
            spacing: 4
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: tile.frameShape === "landscape" ? 20 : tile.frameShape === "square" ? 15 : 12
                height: tile.frameShape === "landscape" ? 12 : tile.frameShape === "square" ? 15 : 18
                radius: 2
                color: "transparent"
                border.width: 1.5
                border.color: tile.chosen ? Theme.gold : Theme.textMuted
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: tile.ratio
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: tile.chosen ? Font.Bold : Font.Normal
                color: tile.chosen ? Theme.gold : Theme.text
            }
        }
        Rectangle {
            visible: tile.divider
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.border
        }
    }
}
