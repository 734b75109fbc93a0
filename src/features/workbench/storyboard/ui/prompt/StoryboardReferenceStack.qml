import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// The shot's reference assets as tilted tiles at the panel's top left with the add trigger: pointing at the stack
// spreads the tiles in a row. Geometry, spread state and previews come from the editor's controller.
Item {
    id: stack

    property PromptEditorController controller: null

    objectName: "storyboard-reference-stack"
    x: 10
    width: controller ? controller.stackWidth : 40
    height: 91
    Behavior on width { NumberAnimation { duration: 180; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic } }

    HoverHandler {
        onHoveredChanged: {
            if (!stack.controller)
                return;
            if (hovered)
                stack.controller.activateReferences();
            else
                stack.controller.deactivateReferences();
        }
    }

    Repeater {
        id: tiles
        model: stack.controller ? stack.controller.references : null
        delegate: Item {
            id: position
            required property int index
            required property string assetId
            required property string name
            required property string description
            required property string imageUrl
            required property string thumbnailUrl
            required property real tileX
            required property real tileY
            required property real tileRotation
            required property real tileWidth
            required property real tileHeight
            required property bool previewShown
            required property bool pinned
            required property bool visibleInStack

            objectName: "storyboard-reference-position-" + assetId
            visible: visibleInStack
            // The first reference lies on top.
            z: 100 - index
            x: tileX
            y: tileY
            rotation: tileRotation
            width: tileWidth
            height: tileHeight
            Behavior on x { NumberAnimation { duration: 240; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic } }
            Behavior on y { NumberAnimation { duration: 240; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic } }
            Behavior on rotation { NumberAnimation { duration: 240; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic } }
            Behavior on width { NumberAnimation { duration: 240; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic } }
            Behavior on height { NumberAnimation { duration: 240; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic } }

            StoryboardReferenceTile {
                anchors.fill: parent
                controller: stack.controller
                assetId: position.assetId
                name: position.name
                description: position.description
                imageUrl: position.imageUrl
                thumbnailUrl: position.thumbnailUrl
                previewShown: position.previewShown && position.visibleInStack
                pinned: position.pinned
            }
        }
    }

    StoryboardReferenceAddTrigger {
        z: 200
        controller: stack.controller
        x: stack.controller ? stack.controller.triggerX : 0
        y: stack.controller ? stack.controller.triggerY : 0
        Behavior on x { NumberAnimation { duration: 240; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic } }
        Behavior on y { NumberAnimation { duration: 240; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic } }
    }
}
