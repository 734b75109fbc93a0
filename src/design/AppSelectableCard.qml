import QtQuick
import Mozhou.Design

// A selectable tile for choices shown as cards.
AppPressable {
    id: card

    property bool selected: false
    property color fillColor: Theme.surface
    property real cornerRadius: 8
    property real cardPadding: 8
    property color selectedBorderColor: Theme.gold
    property color hoverBorderColor: Theme.border
    default property alias cardContent: inner.data
    readonly property bool hoveredState: hovered && hasAction

    radius: cornerRadius

    Rectangle {
        objectName: "app-selectable-card-frame"
        implicitWidth: inner.childrenRect.width + 2 * card.cardPadding
        implicitHeight: inner.childrenRect.height + 2 * card.cardPadding
        width: card.width > 0 ? card.width : implicitWidth
        height: card.height > 0 ? card.height : implicitHeight
        radius: card.cornerRadius
        color: card.fillColor
        border.width: 1
        border.color: card.selected ? card.selectedBorderColor : card.hoveredState ? card.hoverBorderColor : Theme.outline
        Behavior on border.color { ColorAnimation { duration: 160; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic } }
        Item {
            id: inner
            x: card.cardPadding
            y: card.cardPadding
            width: parent.width - 2 * card.cardPadding
            height: parent.height - 2 * card.cardPadding
        }
    }
}
