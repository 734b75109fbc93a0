import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// The small image of an asset mention inside a prompt: laid out at 22 x 22 and scaled to cover a 16 x 16 box.
Item {
    id: thumb

    property string imageUrl: ""

    objectName: "inline-asset-thumbnail"
    implicitWidth: 16
    implicitHeight: 16
    width: 16
    height: 16
    clip: true

    WorkbenchAssetImage {
        objectName: "inline-asset-thumbnail-image"
        width: 22
        height: 22
        anchors.centerIn: parent
        scale: 16 / 22
        imageUrl: thumb.imageUrl
        useCase: "thumbnail"
        fit: "cover"
        antialiasing: true
    }
}
