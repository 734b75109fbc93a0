import QtQuick
import Mozhou.Design

// A small count beside its icon (views, copies) on a card.
Row {
    id: label
    property string iconName: "visibility_outline"
    property string text: ""
    property bool compact: false
    spacing: compact ? 2 : 4

    AppIcon {
        name: label.iconName
        size: label.compact ? 12 : 14
        color: Theme.textMuted
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        text: label.text
        font.family: Theme.fontFamily
        font.pixelSize: label.compact ? 10 : 12
        color: Theme.textMuted
        anchors.verticalCenter: parent.verticalCenter
    }
}
