import QtQuick
import Mozhou.Design

// A row of actions aligned to the right over a bottom border line, 56 high (52 below 600 wide). From 600 wide the
// row shrinks when it does not fit; below that it scrolls sideways, starting at its right end.
Item {
    id: bar

    default property alias actions: row.data
    readonly property bool scrolls: width < 600
    readonly property real room: Math.max(0, width - 32)
    readonly property real fit: !scrolls && row.implicitWidth > room && row.implicitWidth > 0 ? room / row.implicitWidth : 1

    implicitHeight: scrolls ? 52 : 56

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        interactive: bar.scrolls && contentWidth > width
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: Math.max(width, row.implicitWidth * bar.fit + 32)
        contentHeight: height
        onContentWidthChanged: contentX = Math.max(0, contentWidth - width)
        onWidthChanged: contentX = Math.max(0, contentWidth - width)

        Row {
            id: row
            x: flick.contentWidth - 16 - implicitWidth * bar.fit
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            scale: bar.fit
            transformOrigin: Item.Left
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.border
    }
}
