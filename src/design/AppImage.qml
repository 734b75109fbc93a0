import QtQuick
import Mozhou.Design

// Every picture from the service: network for http(s), the app's own pictures for asset paths, and the
// caller's fallback when there is nothing to load or loading fails. decodeWidth/decodeHeight (physical pixels)
// cap the decoded size; a cover given both is decoded to cover them.
Item {
    id: root

    property string url: ""
    property Component fallback: null
    property string fit: "cover"
    property int decodeWidth: 0
    property int decodeHeight: 0

    readonly property url loadUrl: AppImages.loadUrl(url)
    readonly property bool showsFallback: loadUrl.toString().length === 0 || image.status === Image.Error
    readonly property alias status: image.status
    readonly property alias paintedSourceSize: image.sourceSize

    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight
    clip: true

    // Stretch (but for a cover given both sides, below): the decoder then never enlarges a picture beyond its own
    // size (it does for the aspect-keeping modes); the fit is laid out here instead.
    readonly property real naturalWidth: Math.max(1, image.implicitWidth)
    readonly property real naturalHeight: Math.max(1, image.implicitHeight)
    readonly property real fitScale: fit === "cover" ? Math.max(width / naturalWidth, height / naturalHeight)
                                   : fit === "none" ? 1
                                   : Math.min(width / naturalWidth, height / naturalHeight)

    // A cover given both sides is decoded to cover them, whatever the picture's aspect: both go to the decoder in the
    // crop mode, which scales by the larger of the two ratios (capping both without it fits the picture inside the
    // box, blurred when scaled up to cover; capping only the longer side does the same to a picture wider than the
    // box). A smaller picture is scaled up there rather than by the renderer. Above 128 px in steps of 128, so that
    // a layout settling by a few pixels does not decode (and fetch) it again.
    readonly property bool coverCrops: fit === "cover" && decodeWidth > 0 && decodeHeight > 0
    readonly property size decodeSize: coverCrops ? Qt.size(stepped(decodeWidth), stepped(decodeHeight))
                                                  : Qt.size(decodeWidth, decodeHeight)

    function stepped(extent: int): int {
        return extent <= 128 ? extent : Math.ceil(extent / 128) * 128
    }

    // Each write of the address, the decode size or the crop mode starts a load of its own (Qt's picture cache keys
    // on all three), and a card being laid out passes through several sizes in one turn: they are written together,
    // once the turn is over, and the address last, so that each real change loads once. A picture made and dropped
    // within one turn loads nothing.
    property string loadedKey: ""

    function loadPicture() {
        const crop = coverCrops
        const size = decodeSize
        const address = loadUrl.toString()
        const wanted = address + " " + size.width + "x" + size.height + (crop ? " crop" : "")
        if (wanted === loadedKey)
            return
        loadedKey = wanted
        image.source = ""
        image.fillMode = crop ? Image.PreserveAspectCrop : Image.Stretch
        image.sourceSize = size
        image.source = address
    }

    onLoadUrlChanged: Qt.callLater(root.loadPicture)
    onDecodeSizeChanged: Qt.callLater(root.loadPicture)
    onCoverCropsChanged: Qt.callLater(root.loadPicture)
    Component.onCompleted: Qt.callLater(root.loadPicture)

    Image {
        id: image
        objectName: "app-image-picture"
        anchors.centerIn: parent
        width: root.fit === "fill" ? root.width : root.naturalWidth * root.fitScale
        height: root.fit === "fill" ? root.height : root.naturalHeight * root.fitScale
        asynchronous: true
        cache: true
        smooth: true
        visible: status === Image.Ready
    }
    Loader {
        objectName: "app-image-fallback"
        anchors.fill: parent
        active: root.showsFallback
        sourceComponent: root.fallback
    }
}
