import QtQuick
import Mozhou.Design

// An indeterminate circular spinner.
Item {
    id: root
    property color color: Theme.primary
    property real strokeWidth: 2
    implicitWidth: 40
    implicitHeight: 40

    SpinnerArc {
        id: arc
        anchors.fill: parent
        color: root.color
        strokeWidth: root.strokeWidth
        NumberAnimation on startAngle {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: root.visible
        }
    }
}
