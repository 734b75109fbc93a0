import QtQuick
import Mozhou.Design

// What an asset image shows while there is none or it fails to load.
Item {
    id: placeholder

    objectName: "workbench-asset-image-placeholder"
    readonly property real iconSide: height < 60 || width < 80 ? 22 : 28

    AppIcon {
        objectName: "workbench-asset-image-placeholder-icon"
        anchors.centerIn: parent
        name: "image_not_supported"
        color: "#B9B1A3"
        size: placeholder.iconSide
        width: placeholder.iconSide
        height: placeholder.iconSide
    }
}
