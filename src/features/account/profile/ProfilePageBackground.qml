import QtQuick
import Mozhou.Design

// The page colour with the page picture behind a 74 % layer of it.
Rectangle {
    color: "#171512"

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
