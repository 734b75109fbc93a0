import QtQuick
import Mozhou.Design

// The name of a lane, beside it.
Text {
    height: 32
    color: "white"
    font.family: Theme.fontFamily
    font.pixelSize: 13
    font.weight: 800
    horizontalAlignment: Text.AlignLeft
    verticalAlignment: Text.AlignVCenter
}
