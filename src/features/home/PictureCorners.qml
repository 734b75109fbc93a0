import QtQuick
import Mozhou.Design

// Rounds the four corners of the picture it lies over: two painted caps, at the top and bottom edges, in the colour
// behind the picture's frame (a circle when the radius is half the side). Cheaper than a rounded clip, which needs a
// layer per picture.
Item {
    id: corners

    property real radius: 0
    property color color: Theme.ink

    anchors.fill: parent

    CornerCaps {
        width: corners.width
        height: corners.radius
        radius: corners.radius
        color: corners.color
    }
    CornerCaps {
        y: corners.height - height
        width: corners.width
        height: corners.radius
        radius: corners.radius
        alongBottom: true
        color: corners.color
    }
}
