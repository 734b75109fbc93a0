import QtQuick
import Mozhou.Design

// A row of actions aligned to the right: below 600 wide it scrolls sideways (starting at its right end) and is 52
// high; from 600 it is 56 high and the row is scaled down when it does not fit. A 1-pixel border below.
Item {
    id: bar

    default property alias actions: row.data
    readonly property bool narrow: width < 600
    readonly property real rowScale: narrow || row.implicitWidth <= width - 24 ? 1
                                   : Math.max(0.01, (width - 24) / row.implicitWidth)

    objectName: "adaptive-action-bar"
    implicitHeight: narrow ? 52 : 56
    height: implicitHeight

    Flickable {
        id: scroller
        objectName: "adaptive-action-bar-scroll"
        anchors.fill: parent
        anchors.bottomMargin: 1
        interactive: bar.narrow && contentWidth > width
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        contentWidth: bar.narrow ? Math.max(width, row.implicitWidth + 24) : width
        contentHeight: height
        // Reversed: the view starts at the right end of the row.
        contentX: bar.narrow ? Math.max(0, contentWidth - width) : 0

        Row {
            id: row
            objectName: "adaptive-action-bar-row"
            spacing: 8
            scale: bar.rowScale
            transformOrigin: Item.Right
            anchors.verticalCenter: parent.verticalCenter
            x: scroller.contentWidth - implicitWidth - 12
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: "#3C372E"
    }
}
