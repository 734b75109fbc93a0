import QtQuick
import Mozhou.Design

// The select's arrow: points up while the menu is open.
AppIcon {
    id: arrow
    property bool open: false
    name: "keyboard_arrow_down"
    size: 14
    color: Theme.text
    rotation: open ? 180 : 0
    Behavior on rotation {
        NumberAnimation { duration: 160; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic }
    }
}
