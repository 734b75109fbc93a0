import QtQuick
import Mozhou.Design

// The gallery's create tile "点击创建画面风格" (never selected); compact in the narrow gallery.
AppSelectableCard {
    id: tile

    property bool compact: false

    objectName: "create-custom-style-card"
    semanticLabel: "点击创建画面风格"
    selected: false
    cornerRadius: compact ? 8 : 16

    Text {
        x: 8
        y: (tile.height - height) / 2
        width: tile.width - 16
        horizontalAlignment: Text.AlignHCenter
        text: "点击创建画面风格"
        color: "#C9A56A"
        font.pixelSize: tile.compact ? 13 : 15
        font.weight: 700
        wrapMode: Text.Wrap
    }
}
