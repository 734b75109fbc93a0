import QtQuick
import Mozhou.Design

Text {
    font.family: Theme.fontFamily
    font.pixelSize: 11
    font.weight: Font.ExtraBold
    color: Theme.textMuted
}
