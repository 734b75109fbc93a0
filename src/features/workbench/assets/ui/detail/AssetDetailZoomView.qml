import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// The full-size image over black, pinch-zoomable and pannable; closes with its button or Escape.
FocusScope {
    id: zoom

    property string imageUrl: ""
    property string thumbnailUrl: ""

    signal closePressed()

    objectName: "asset-detail-zoom-view"
    Keys.onEscapePressed: zoom.closePressed()

    Rectangle { anchors.fill: parent; color: "black" }
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: (wheel) => wheel.accepted = true }

    Flickable {
        id: flick

        anchors.fill: parent
        contentWidth: Math.max(width, picture.width * picture.scale)
        contentHeight: Math.max(height, picture.height * picture.scale)
        clip: true

        WorkbenchAssetImage {
            id: picture

            width: flick.width
            height: flick.height
            imageUrl: zoom.imageUrl
            thumbnailUrl: zoom.thumbnailUrl
            useCase: "original"
            fit: "contain"
            color: "black"
        }
        PinchHandler { target: picture; minimumScale: 1; maximumScale: 4 }
    }

    AppIconButton {
        objectName: "asset-detail-zoom-close"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        iconName: "close"
        tooltip: "关闭大图"
        size: 48
        color: Theme.text
        focus: true
        onClicked: zoom.closePressed()
    }
}
