import QtQuick
import Mozhou.Design

// A card's picture: the cover (or its thumbnail) cropped to cover, the design system's image for now. The one
// place the board's media is drawn, so the workbench asset image can take over here.
AppImage {
    property string coverUrl: ""
    property string thumbnailUrl: ""

    url: thumbnailUrl.length > 0 ? thumbnailUrl : coverUrl
    fit: "cover"
}
