import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// The stack's add button: a small add icon when stacked, a taller tile with "添加参考" when spread.
AppPressable {
    id: trigger

    property PromptEditorController controller: null
    readonly property bool spread: controller ? controller.referencesActive : false

    objectName: "storyboard-reference-trigger"
    semanticLabel: "添加参考素材"
    hasAction: controller ? controller.canAddReference : false
    radius: 6
    width: controller ? controller.triggerWidth : 40
    height: controller ? controller.triggerHeight : 40
    Behavior on width { NumberAnimation { duration: 240; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic } }
    Behavior on height { NumberAnimation { duration: 240; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic } }
    onClicked: controller.addReference()

    HoverHandler {
        onHoveredChanged: if (hovered && trigger.controller) trigger.controller.activateReferences()
    }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: trigger.effectiveHovered ? "#3A352C" : "#2A2620"
        border.width: 1
        border.color: Theme.alpha("white", 0.16)
    }

    AppIcon {
        objectName: "storyboard-reference-add-compact"
        anchors.centerIn: parent
        name: "add"
        size: 18
        width: 18
        height: 18
        color: Theme.text
        opacity: trigger.spread ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
    }

    Column {
        objectName: "storyboard-reference-add-expanded"
        anchors.centerIn: parent
        spacing: 4
        opacity: trigger.spread ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.InQuad } }
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "add"
            size: 20
            width: 20
            height: 20
            color: Theme.text
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "添加参考"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 11
        }
    }
}
