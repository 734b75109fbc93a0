import QtQuick
import Mozhou.Design
import Mozhou.Workbench

// Keeps the content of every visited step alive and shows only the current one. A hidden step is laid out off
// stage: not painted, not hit-tested, disabled, and told it is not active so that its animations stop.
Item {
    id: root

    // Rows keyed by step name with the roles number and active (WorkbenchShellModel.stepLayers).
    required property var layers
    // Instantiated once per visited step with the initial properties step and active.
    property Component stepView: null

    objectName: "workbench-step-stack"

    Repeater {
        model: root.layers

        Item {
            id: layer

            required property string key
            required property int number
            required property bool active
            // Made once, owned by the layer (and so kept while the page keeps the step visited).
            property QtObject content: null

            objectName: "workbench-step-layer-" + key
            width: root.width
            height: root.height
            visible: active
            enabled: active

            Component.onCompleted: {
                if (!root.stepView) return;
                content = root.stepView.createObject(layer, { step: number, active: active });
                if (content) content.active = Qt.binding(() => layer.active);
            }
        }
    }
}
