import QtQuick
import Mozhou.Design

// A small title over one part of the video settings drop-down.
Text {
    font.family: Theme.fontFamily
    font.pixelSize: 12
    font.weight: Font.Bold
    color: Theme.textMuted
}
