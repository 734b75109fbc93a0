import QtQuick
import Mozhou.Workbench.Operations

// Covers a busy card: a barrier that cannot be dismissed and the compact brand animation, scaled down to fit.
Item {
    id: root

    property string caption: ""

    objectName: "workbench-processing-scrim"
    Accessible.role: Accessible.StaticText
    Accessible.name: scrim.accessibleLabel

    ProcessingScrimModel {
        id: scrim
        caption: root.caption
    }

    Rectangle {
        objectName: "workbench-processing-scrim-barrier"
        anchors.fill: parent
        color: scrim.barrierColor
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onWheel: (wheel) => { wheel.accepted = true }
    }

    BrandLoadingAnimation {
        id: animation
        objectName: "workbench-processing-scrim-animation"
        anchors.centerIn: parent
        compact: true
        caption: root.caption
        scale: scrim.fitScale(root.width, root.height, implicitWidth, implicitHeight)
        Accessible.ignored: true
    }
}
