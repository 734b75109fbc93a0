import QtQuick
import Mozhou.Design

// The playhead: a drop-down arrow over a 2 px line, both centred on the playback position (the column starts 9 px
// to its left).
Item {
    id: playhead

    // The playback position in content coordinates.
    property real position: 0

    objectName: "preview-timeline-playhead"
    x: playhead.position - 9
    width: 18

    AppIcon {
        id: arrow
        width: 18
        height: 18
        name: "arrow_drop_down"
        size: 18
        color: Theme.primary
    }
    Rectangle {
        anchors.top: arrow.bottom
        anchors.bottom: parent.bottom
        x: 8
        width: 2
        color: Theme.primary
    }
}
