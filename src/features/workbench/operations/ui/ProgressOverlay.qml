import QtQuick
import Mozhou.Workbench.Operations

// The blocking overlay proper: a barrier that cannot be dismissed, the brand animation with the title, the notice
// along the bottom. One labelled element for assistive technology.
Item {
    id: root

    property string title: ""
    property string notice: ""
    property string accessibleLabel: ""
    property color barrierColor: "#DB000000"

    objectName: "workbench-brand-task-overlay"
    Accessible.role: Accessible.StaticText
    Accessible.name: root.accessibleLabel

    Rectangle {
        objectName: "workbench-brand-task-overlay-barrier"
        anchors.fill: parent
        color: root.barrierColor
    }

    // Swallows every press, wheel and hover so that nothing beneath reacts.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onWheel: (wheel) => { wheel.accepted = true }
    }

    BrandLoadingAnimation {
        objectName: "workbench-brand-task-overlay-animation"
        anchors.centerIn: parent
        caption: root.title
        Accessible.ignored: true
    }

    Text {
        objectName: "workbench-brand-task-overlay-notice"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.notice
        color: "#5F646D"
        font.pixelSize: 11
        Accessible.ignored: true
    }
}
