import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets
import Mozhou.Workbench.Widgets

// An asset's main image, whole, over an opaque dark barrier; pinch, wheel and drag pan and zoom it.
AppFullScreenDialog {
    id: preview

    property string assetId: ""
    property string imageUrl: ""

    objectName: "workbench-asset-fullscreen-" + assetId
    backgroundColor: "#0B0A09"

    Flickable {
        id: flick
        objectName: "workbench-asset-fullscreen-view-" + preview.assetId
        anchors.fill: parent
        contentWidth: Math.max(width, image.width * image.scale)
        contentHeight: Math.max(height, image.height * image.scale)
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        PinchArea {
            width: flick.contentWidth
            height: flick.contentHeight
            pinch.target: image
            pinch.minimumScale: 1
            pinch.maximumScale: 4

            WorkbenchAssetImage {
                id: image
                objectName: "workbench-asset-fullscreen-image-" + preview.assetId
                width: flick.width
                height: flick.height
                anchors.centerIn: parent
                color: "transparent"
                imageUrl: preview.imageUrl
                useCase: "original"
                fit: "contain"
            }
            // The wheel zooms within the pinch's limits.
            WheelHandler {
                target: null
                onWheel: (event) => image.scale = Math.max(1, Math.min(4,
                    image.scale * (event.angleDelta.y > 0 ? 1.1 : 1 / 1.1)))
            }
        }
    }

    AppIconButton {
        objectName: "workbench-asset-fullscreen-close-" + preview.assetId
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        iconName: "close"
        tooltip: "关闭全屏预览"
        onClicked: preview.close()
    }
}
