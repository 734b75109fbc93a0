import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Account

// The close button of the login dialog's header.
T.AbstractButton {
    id: control

    implicitWidth: 32
    implicitHeight: 32
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    Accessible.role: Accessible.Button
    Accessible.name: "关闭"

    background: Rectangle {
        radius: 8
        color: control.hovered ? Theme.alpha("white", 0.08) : "transparent"
        Behavior on color { ColorAnimation { duration: 180 } }
    }
    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            name: "close"
            size: 20
            width: 20
            height: 20
            color: control.hovered ? Theme.text : Theme.textMuted
        }
    }

    AppToolTip {
        text: "关闭"
        visible: control.hovered
    }

    AppFocusRing {
        shown: control.visualFocus
        controlRadius: 8
    }
}
