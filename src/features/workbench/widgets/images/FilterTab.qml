import QtQuick
import Mozhou.Design

// One source or kind tab: filled and bold while selected, transparent and muted otherwise (160 ms).
AppPressable {
    id: tab

    property string label: ""
    property bool selected: false

    semanticLabel: label
    Accessible.checkable: true
    Accessible.checked: selected
    radius: 14
    implicitWidth: text.implicitWidth + 24
    implicitHeight: 28

    Rectangle {
        width: tab.width
        height: tab.height
        radius: 14
        color: tab.selected ? Qt.rgba(1, 1, 1, 0.14) : "transparent"
        Behavior on color { ColorAnimation { duration: 160 } }

        Text {
            id: text
            anchors.centerIn: parent
            text: tab.label
            color: tab.selected ? "#F4F0E6" : "#B9B1A3"
            font.pixelSize: 12
            font.weight: tab.selected ? 700 : 500
            Behavior on color { ColorAnimation { duration: 160 } }
        }
    }
}
