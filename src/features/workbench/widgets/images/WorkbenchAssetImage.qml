import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// The image of an asset, a style or a shot: the pair's URL for the use, decoded at no more than the laid-out size
// times the display's pixel ratio (thumbnails at most 1024, previews 2560 a side; originals at their own size); a
// cover is decoded to cover the box (AppImage).
Rectangle {
    id: root

    property string imageUrl: ""
    property string thumbnailUrl: ""
    // "cover", "contain", "fill" or "none".
    property string fit: "cover"
    // "thumbnail", "preview" or "original".
    property string useCase: "thumbnail"

    readonly property string resolvedUrl: AppImages.resolve(imageUrl.trim(), thumbnailUrl, useCase).trim()
    readonly property real pixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    readonly property int decodeWidth: WorkbenchImages.decodeExtent(useCase, width, pixelRatio)
    readonly property int decodeHeight: WorkbenchImages.decodeExtent(useCase, height, pixelRatio)
    readonly property alias showsPlaceholder: picture.showsFallback
    readonly property alias status: picture.status

    color: "#14120F"

    AppImage {
        id: picture

        objectName: "workbench-asset-image-" + root.resolvedUrl
        anchors.fill: parent
        url: root.resolvedUrl
        fit: root.fit
        decodeWidth: root.decodeWidth
        decodeHeight: root.decodeHeight
        fallback: Component {
            WorkbenchAssetImagePlaceholder {}
        }
    }
}
