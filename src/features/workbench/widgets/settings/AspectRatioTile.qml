import QtQuick
import Mozhou.Design

// One ratio of the storyboard settings: an outlined frame in the ratio's proportion, then the value. Selected: the
// accent at 12 % behind a 1.5 px accent border.
AppPressable {
    id: tile

    property string value
    property bool chosen: false
    property int frameWide: 28
    property int frameHigh: 28

    semanticLabel: "选择 " + value + " 画面比例"
    Accessible.selected: chosen

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: tile.chosen ? Qt.rgba(Theme.gold.r, Theme.gold.g, Theme.gold.b, 0.12) : "transparent"
        border.width: tile.chosen ? 1.5 : 1
        border.color: tile.chosen ? Theme.gold : "#3C372E"
        Row {
            anchors.centerIn: parent
            spacing: 10
            Rectangle {
                objectName: "aspect-ratio-tile-frame"
                width: tile.frameWide
                height: tile.frameHigh
                radius: 4
                color: "transparent"
                border.width: 2
                border.color: tile.chosen ? Theme.gold : Theme.textMuted
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: tile.value
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.bold: tile.chosen
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    AppFocusRing {
        shown: tile.visualFocus
    }
}
