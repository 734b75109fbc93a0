import QtQuick
import Mozhou.Design

// A small button of the order screens in its own colour: a fill, or a left-to-right gradient when gradientTo is set.
// Without an action it keeps a plain, dimmed fill and loses the gradient.
AppButton {
    id: control

    property color fill: Theme.gold
    property color gradientTo: "transparent"
    // Dark on the palette's gold, white on the status green.
    property color labelColor: Theme.ink
    readonly property bool gradientShown: gradientTo.a > 0 && control.actionable

    size: "small"

    background: Rectangle {
        objectName: "invoice-action-background"
        radius: control.metrics.radius
        color: control.actionable ? control.fill : Theme.alpha(control.fill, 0.45)
        gradient: control.gradientShown ? fillGradient : null
        Gradient {
            id: fillGradient
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: control.fill }
            GradientStop { position: 1; color: control.gradientTo }
        }
        // Lighter while hovered, darker while pressed.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.down ? Qt.rgba(0, 0, 0, 0.12) : control.effectiveHovered ? Qt.rgba(1, 1, 1, 0.1)
                                                                                     : "transparent"
        }
    }
    contentItem: Text {
        objectName: "app-button-label"
        text: control.label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: Theme.fontFamily
        font.pixelSize: control.metrics.labelSize
        font.weight: control.metrics.labelWeight
        color: control.actionable ? control.labelColor : Theme.alpha(control.labelColor, 0.7)
        elide: Text.ElideRight
    }
}
