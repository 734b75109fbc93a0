import QtQuick
import Mozhou.Design

// The page colour with the page picture behind a 74 % layer of it. The three are drawn once into one layer: a
// scroll over them then copies that picture instead of scaling the photo and blending the veil over it each frame.
Rectangle {
    color: "#171512"
    layer.enabled: true

    Image {
        anchors.fill: parent
        source: "qrc:/assets/images/home/RNU9LFV.png"
        fillMode: Image.PreserveAspectCrop
        verticalAlignment: Image.AlignTop
        horizontalAlignment: Image.AlignHCenter
        asynchronous: true
    }
    Rectangle {
        anchors.fill: parent
        color: Theme.alpha("#171512", 0.74)
    }
}
