import QtQuick
import Mozhou.Design

// The label of an option in the desktop flyout.
Text {
    id: label
    property string label
    property bool selected: false
    property real maxWidth: 228
    width: Math.min(implicitWidth, maxWidth)
    height: 28
    verticalAlignment: Text.AlignVCenter
    text: label.label
    font.family: Theme.fontFamily
    font.pixelSize: 13
    font.weight: selected ? Font.ExtraBold : Font.DemiBold
    color: selected ? Theme.text : Theme.textMuted
    elide: Text.ElideRight
    maximumLineCount: 1

    HoverHandler { id: hover }
    AppToolTip {
        text: label.label
        visible: hover.hovered && label.truncated
    }
}
