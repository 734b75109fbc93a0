import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

// The sidebar's customer-service button: a 38 x 38 box in a 48 x 48 tap area, highlighted while the pointer is on
// it or it has keyboard focus, with the tooltip "客服" after 400 ms.
T.AbstractButton {
    id: button

    readonly property bool highlighted: hovered || activeFocus

    objectName: "home-sidebar-customer-service"
    implicitWidth: 48
    implicitHeight: 48
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: "客服"
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    contentItem: Item {
        Rectangle {
            anchors.centerIn: parent
            width: 38
            height: 38
            radius: 11
            color: button.highlighted ? Theme.alpha(Theme.gold, 0.16) : "transparent"
            border.width: 1
            border.color: button.highlighted ? Theme.alpha(Theme.gold, 0.5) : Theme.alpha(Theme.text, 0.12)
            Behavior on color { ColorAnimation { duration: 160 } }
            Behavior on border.color { ColorAnimation { duration: 160 } }
            AppIcon {
                anchors.centerIn: parent
                width: 21
                height: 21
                size: 21
                name: "support_agent"
                color: button.highlighted ? Theme.gold : Theme.textMuted
            }
        }
    }
    background: null

    AppFocusRing {
        shown: button.visualFocus
        controlRadius: 14
        outset: -2
    }
    AppToolTip {
        text: "客服"
        delay: 400
        visible: button.hovered
    }
}
