import QtQuick
import Mozhou.Design

// A 34 x 34 arrow of the hero stage: a translucent light fill and border that grow stronger under the pointer.
AppPressable {
    id: button

    property string iconName: "chevron_left"

    semanticLabel: iconName === "chevron_left" ? "上一张" : "下一张"
    radius: 9

    Rectangle {
        width: 34
        height: 34
        radius: 9
        color: Qt.rgba(1, 1, 1, button.hovered ? 0.26 : 0.14)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, button.hovered ? 0.42 : 0.22)
        Behavior on color { ColorAnimation { duration: 160 } }
        Behavior on border.color { ColorAnimation { duration: 160 } }
        AppIcon {
            anchors.centerIn: parent
            width: 20
            height: 20
            size: 20
            name: button.iconName
            color: Theme.text
        }
    }
}
