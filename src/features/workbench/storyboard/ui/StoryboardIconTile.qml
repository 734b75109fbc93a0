import QtQuick
import Mozhou.Design

// A 32 x 32 action tile of a card; its label is its tooltip. While busy a spinner stands in for its glyph.
AppPressable {
    id: tile

    property string label
    property string glyph
    property bool busy: false
    property string busyKey: ""

    semanticLabel: label
    implicitWidth: 32
    implicitHeight: 32
    opacity: hasAction ? 1 : 0.52

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Qt.rgba(1, 1, 1, 0.08)
        border.color: Qt.rgba(1, 1, 1, 0.12)
        border.width: 1
        Text {
            anchors.centerIn: parent
            visible: !tile.busy
            text: tile.glyph
            color: Theme.text
            font.pixelSize: 16
        }
        AppSpinner {
            objectName: tile.busyKey
            anchors.centerIn: parent
            width: 18
            height: 18
            visible: tile.busy
        }
    }
    AppToolTip {
        visible: tile.hovered
        text: tile.label
    }
}
