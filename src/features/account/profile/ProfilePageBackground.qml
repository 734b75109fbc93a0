import QtQuick
import QtQuick.Window
import Mozhou.Design

// The page colour with the page picture behind a 74 % layer of it. The photo is decoded at the page's size, so that
// drawing it again (where something semi-transparent in front of it moved) copies it rather than scaling it; nothing
// here changes while the page scrolls. No item layer: on the software renderer a layer draws its content again on
// every frame the window draws, which is what a static background must not cost.
Rectangle {
    id: background
    color: "#171512"

    readonly property real pixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1

    Image {
        anchors.fill: parent
        source: "qrc:/assets/images/home/RNU9LFV.png"
        fillMode: Image.PreserveAspectCrop
        verticalAlignment: Image.AlignTop
        horizontalAlignment: Image.AlignHCenter
        sourceSize.width: Math.ceil(background.width * background.pixelRatio)
        sourceSize.height: Math.ceil(background.height * background.pixelRatio)
        asynchronous: true
    }
    Rectangle {
        anchors.fill: parent
        color: Theme.alpha("#171512", 0.74)
    }
}
