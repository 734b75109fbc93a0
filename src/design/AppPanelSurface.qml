import QtQuick

// A rounded, bordered, opaque surface for a tall or large panel that other content scrolls over or within: what a
// Rectangle of that radius, colour and border shows, drawn as two short rounded ends and a flat middle. The software
// renderer draws a rounded rectangle through every line of it however little of it is to be drawn again, and skips
// what lies behind a flat opaque rectangle only; a panel thousands of pixels high would otherwise be rasterised on
// every frame of a scroll. `color` must be opaque.
Item {
    id: surface

    property color color: "black"
    property color borderColor: "transparent"
    property real radius: 8

    Repeater {
        model: 2
        Item {
            required property int index
            y: index === 0 ? 0 : surface.height - height
            width: surface.width
            height: Math.min(surface.radius, surface.height / 2)
            clip: true
            Rectangle {
                y: parent.index === 0 ? 0 : parent.height - height
                width: parent.width
                height: Math.min(surface.height, 2 * surface.radius + 2)
                radius: surface.radius
                color: surface.color
                border.width: 1
                border.color: surface.borderColor
            }
        }
    }
    Rectangle {
        y: surface.radius
        width: surface.width
        height: Math.max(0, surface.height - 2 * surface.radius)
        color: surface.borderColor.a > 0 ? surface.borderColor : surface.color
        Rectangle {
            x: 1
            width: parent.width - 2
            height: parent.height
            color: surface.color
        }
    }
}
