import QtQuick
import Mozhou.Design

// The media area of a card without a picture: a fine line pattern inside a dashed frame for shots still to
// generate, then the status icon in the status colour.
Rectangle {
    id: placeholder

    property string iconName: "image"
    property color iconColor: Theme.textMuted
    property bool linePattern: false

    color: "#201D19"
    clip: true

    Canvas {
        anchors.fill: parent
        visible: placeholder.linePattern
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = "rgba(255,255,255,0.05)"
            ctx.lineWidth = 1
            for (let x = -height; x < width; x += 12) {
                ctx.beginPath()
                ctx.moveTo(x, height)
                ctx.lineTo(x + height, 0)
                ctx.stroke()
            }
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }

    DashedRectPainter {
        objectName: "storyboard-status-placeholder-frame"
        anchors.fill: parent
        visible: placeholder.linePattern
    }

    AppIcon {
        anchors.centerIn: parent
        name: placeholder.iconName
        size: 34
        width: 34
        height: 34
        color: placeholder.iconColor
    }
}
