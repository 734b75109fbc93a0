import QtQuick
import QtQuick.Window
import Mozhou.Design
import Mozhou.Workbench.Widgets

// A card's picture: the cover's thumbnail (else the cover) cropped to cover, decoded at no more than its laid-out
// size. The one place the board's media is drawn.
AppImage {
    id: picture

    property string coverUrl: ""
    property string thumbnailUrl: ""

    // Asked for once laid out: a load at another decode size would fetch the picture again.
    url: width > 0 && height > 0 ? (thumbnailUrl.length > 0 ? thumbnailUrl : coverUrl) : ""
    fit: "cover"
    // AppImage decodes a cover to cover both.
    decodeWidth: WorkbenchImages.decodeExtent("thumbnail", width, pixelRatio)
    decodeHeight: WorkbenchImages.decodeExtent("thumbnail", height, pixelRatio)
}
