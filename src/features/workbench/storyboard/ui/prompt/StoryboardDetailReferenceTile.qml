import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// A reference in the detail editor's row: a 67 x 82 image with its kind badge and name.
Rectangle {
    id: tile

    property string assetId: ""
    property string name: ""
    property string imageUrl: ""
    property string thumbnailUrl: ""
    property string kindBadge: ""

    objectName: "storyboard-detail-reference-" + assetId
    width: 67
    height: 82
    radius: 6
    color: "#201D19"
    border.width: 1
    border.color: Theme.alpha("white", 0.16)
    clip: true
    Accessible.role: Accessible.Graphic
    Accessible.name: name

    WorkbenchAssetImage {
        anchors.fill: parent
        anchors.margins: 1
        imageUrl: tile.imageUrl
        thumbnailUrl: tile.thumbnailUrl
        fit: "cover"
        useCase: "thumbnail"
    }
    Rectangle {
        x: 4
        y: 4
        width: badge.implicitWidth + 8
        height: badge.implicitHeight + 2
        radius: 3
        color: Theme.alpha("black", 0.66)
        Text {
            id: badge
            anchors.centerIn: parent
            text: tile.kindBadge
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 9
        }
    }
    Text {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 4
        text: tile.name
        color: "white"
        style: Text.Raised
        styleColor: Theme.alpha("black", 0.8)
        font.family: Theme.fontFamily
        font.pixelSize: 10
        font.weight: Font.Black
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
}
