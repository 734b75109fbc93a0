import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets

// One kind on the narrow page: "<label> <count>" with its add icon, the rows, and the add row (while editable).
Column {
    id: section

    property string label: ""
    property string kind: ""
    property string addLabel: ""
    property var assets: null
    property bool editable: true

    signal addRequested(string kind)
    signal previewRequested(string assetId)
    signal cancelQueuedRequested(string assetId)

    objectName: "workbench-assets-mobile-section-" + kind
    spacing: 10

    Item {
        width: section.width
        height: 36

        Text {
            objectName: "workbench-assets-mobile-section-title-" + section.kind
            anchors.verticalCenter: parent.verticalCenter
            text: section.label + " " + (section.assets ? section.assets.count : 0)
            color: "#F4F0E6"
            font.pixelSize: 16
            font.weight: 800
        }
        AppIconButton {
            objectName: "workbench-assets-mobile-section-add-" + section.kind
            visible: section.editable
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            size: 32
            iconSize: 18
            iconName: "add"
            tooltip: "新增" + section.label
            onClicked: section.addRequested(section.kind)
        }
    }
    AssetCollection {
        width: section.width
        rowMode: true
        assets: section.assets
        editable: section.editable
        onPreviewRequested: (assetId) => section.previewRequested(assetId)
        onCancelQueuedRequested: (assetId) => section.cancelQueuedRequested(assetId)
    }
    AssetAddRow {
        visible: section.editable
        width: section.width
        height: 82
        label: section.addLabel
        onAdded: section.addRequested(section.kind)
    }
}
