import QtQuick
import Mozhou.Design

// A category chip of the style gallery: gold while it is the current section.
AppPressable {
    id: chip

    property string title: ""
    property bool selected: false

    objectName: "style-gallery-category-" + title
    semanticLabel: "选择风格分类 " + title
    radius: 16
    implicitWidth: chipText.implicitWidth + 28
    implicitHeight: 32

    Rectangle {
        width: chip.width
        height: chip.height
        radius: 16
        color: chip.selected ? "#C9A56A" : Qt.rgba(1, 1, 1, 0.08)
        border.width: 1
        border.color: chip.selected ? "#C9A56A" : Qt.rgba(1, 1, 1, 0.16)
        Behavior on color { ColorAnimation { duration: 180 } }
        Text {
            id: chipText
            anchors.centerIn: parent
            text: chip.title
            color: chip.selected ? "#171512" : "#F4F0E6"
            font.pixelSize: 13
            font.weight: chip.selected ? 800 : 500
        }
    }
}
