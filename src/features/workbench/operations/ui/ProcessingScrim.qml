import QtQuick
import Mozhou.Workbench.Operations

// Covers a busy card: a barrier that cannot be dismissed and the compact brand animation, scaled down to fit. The
// subtitle, when given, takes its own row along the bottom, readable over the barrier and never scaled.
Item {
    id: root

    property string caption: ""
    property string subtitle: ""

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

    Item {
        id: stage
        objectName: "workbench-processing-scrim-stage"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: subtitleRow.visible ? subtitleRow.top : parent.bottom

        BrandLoadingAnimation {
            id: animation
            objectName: "workbench-processing-scrim-animation"
            anchors.centerIn: parent
            compact: true
            caption: root.caption
            scale: scrim.fitScale(stage.width, stage.height, implicitWidth, implicitHeight)
            Accessible.ignored: true
        }
    }

    Text {
        id: subtitleRow
        objectName: "workbench-processing-scrim-subtitle"
        visible: root.subtitle !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: scrim.padding
        anchors.rightMargin: scrim.padding
        anchors.bottomMargin: scrim.padding
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: root.subtitle
        color: scrim.subtitleColor
        font.pixelSize: scrim.subtitleFontSize
        Accessible.ignored: true
    }
}
