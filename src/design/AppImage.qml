import QtQuick
import Mozhou.Design

// Every picture from the service: network for http(s), the app's own pictures for asset paths, and the
// caller's fallback when there is nothing to load or loading fails. decodeWidth/decodeHeight (physical pixels)
// cap the decoded size: both of them, except for "cover". A caller passes its shown size times pixelRatio: left at
// 0 the picture is decoded at its own full size.
Item {
    id: root

    property string url: ""
    property Component fallback: null
    property string fit: "cover"
    property int decodeWidth: 0
    property int decodeHeight: 0
    readonly property real pixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1

    readonly property url loadUrl: AppImages.loadUrl(url)
    readonly property bool showsFallback: loadUrl.toString().length === 0 || image.status === Image.Error
    readonly property alias status: image.status
    readonly property alias paintedSourceSize: image.sourceSize

    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight
    clip: true

    // Stretch: the decoder then never enlarges a picture beyond its own size (it does for the aspect-keeping
    // modes); the fit is laid out here instead.
    readonly property real naturalWidth: Math.max(1, image.implicitWidth)
    readonly property real naturalHeight: Math.max(1, image.implicitHeight)
    readonly property real fitScale: fit === "cover" ? Math.max(width / naturalWidth, height / naturalHeight)
                                   : fit === "none" ? 1
                                   : Math.min(width / naturalWidth, height / naturalHeight)

    // Cropped to cover, only the box's longer side caps the decode: capping both would fit the picture inside the box
    // and blur it when it is scaled up to cover. (The crop mode's cover-whatever-the-aspect would scale every cover up
    // to the step: twice the decoding for the usual picture, to sharpen a rare one wider than its box.) Above 128 px in
    // steps of 128, so that a layout settling by a few pixels does not decode (and fetch) it again.
    readonly property bool coverCapsOneSide: fit === "cover" && decodeWidth > 0 && decodeHeight > 0
    // A picture wider than its box for their aspects (a landscape photo in a square box) does not cover it decoded by
    // the longer side: once it shows that, the other side caps it instead, one more load for that picture alone.
    property bool coverCapsOtherSide: false
    // A box that turns from wide to tall or back is looked at afresh.
    readonly property bool boxIsWide: width >= height
    onBoxIsWideChanged: coverCapsOtherSide = false
    readonly property bool coverCapsWidth: boxIsWide !== coverCapsOtherSide
    readonly property size decodeSize: !coverCapsOneSide ? Qt.size(decodeWidth, decodeHeight)
                                     : coverCapsWidth ? Qt.size(stepped(decodeWidth), 0)
                                     : Qt.size(0, stepped(decodeHeight))

    function stepped(extent: int): int {
        return extent <= 128 ? extent : Math.ceil(extent / 128) * 128
    }

    // Only a picture that the cap scaled down: one decoded at its own size is no sharper by the other side.
    function checkCover() {
        if (!coverCapsOneSide || coverCapsOtherSide)
            return
        const capped = image.sourceSize
        const reachedCap = capped.width > 0 ? image.implicitWidth >= capped.width : image.implicitHeight >= capped.height
        // A pixel short is the decoder's rounding.
        if (reachedCap && (image.implicitWidth + 1 < decodeWidth || image.implicitHeight + 1 < decodeHeight))
            coverCapsOtherSide = true
    }

    // Each write of the address or the decode size starts a load of its own (Qt's picture cache keys on both), and a
    // card being laid out passes through several sizes in one turn: they are written together, once the turn is over,
    // and the address last, so that each real change loads once. A picture made and dropped within one turn loads
    // nothing.
    property string loadedKey: ""

    function loadPicture() {
        const size = decodeSize
        const address = loadUrl.toString()
        const wanted = address + " " + size.width + "x" + size.height
        if (wanted === loadedKey)
            return
        loadedKey = wanted
        image.source = ""
        image.sourceSize = size
        image.source = address
    }

    onLoadUrlChanged: {
        // A new address never shows the last one's picture while it waits for the turn to end (a reused delegate
        // would show the previous row's).
        if (loadedKey.length > 0) {
            loadedKey = ""
            image.source = ""
        }
        coverCapsOtherSide = false
        Qt.callLater(root.loadPicture)
    }
    onDecodeSizeChanged: Qt.callLater(root.loadPicture)
    Component.onCompleted: Qt.callLater(root.loadPicture)

    Image {
        id: image
        objectName: "app-image-picture"
        anchors.centerIn: parent
        width: root.fit === "fill" ? root.width : root.naturalWidth * root.fitScale
        height: root.fit === "fill" ? root.height : root.naturalHeight * root.fitScale
        fillMode: Image.Stretch
        asynchronous: true
        cache: true
        smooth: true
        visible: status === Image.Ready
        onStatusChanged: if (status === Image.Ready) root.checkCover()
    }
    Loader {
        objectName: "app-image-fallback"
        anchors.fill: parent
        active: root.showsFallback
        sourceComponent: root.fallback
    }
}
