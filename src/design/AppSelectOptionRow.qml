import QtQuick
import Mozhou.Design

// One option in the toolkit menu of a select.
AppPressable {
    id: row

    property string label
    property bool selected: false
    readonly property bool hoveredState: hovered && hasAction

    radius: 2
    semanticLabel: label
    implicitHeight: 38

    Rectangle {
        width: row.width
        height: 38
        radius: 6
        color: row.selected ? Theme.alpha(Theme.gold, 0.14) : row.hoveredState ? Theme.raisedSurface : "transparent"
        Behavior on color { ColorAnimation { duration: 140; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic } }

        Item {
            id: checkSlot
            x: 10
            width: 18
            height: parent.height
            AppIcon {
                anchors.centerIn: parent
                visible: row.selected
                name: "check"
                size: 16
                color: Theme.gold
            }
        }
        Text {
            x: checkSlot.x + checkSlot.width + 8
            width: parent.width - x - 10
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: row.selected ? Font.ExtraBold : Font.DemiBold
            color: row.selected || row.hoveredState ? Theme.text : Theme.textMuted
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
