import QtQuick
import Mozhou.Design

// A 22 x 22 zoom step of the timeline's toolbar.
AppPressable {
    id: button

    // "add" zooms in, "remove" out.
    property string glyph: "add"

    semanticLabel: button.glyph === "add" ? "放大时间轴" : "缩小时间轴"
    radius: 4
    width: 22
    height: 22
    // Tab reaches it; a click leaves the keyboard with the page, whose Space plays and pauses.
    focusPolicy: Qt.TabFocus

    Rectangle {
        width: 22
        height: 22
        radius: 4
        color: "#1C1915"
        border.width: 1
        border.color: Theme.border

        AppIcon {
            anchors.centerIn: parent
            width: 14
            height: 14
            name: button.glyph
            size: 14
            color: "white"
        }
    }
}
