import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Account

// The sign-in button: filled gold; while loading a small ring instead of the label, and disabled.
T.AbstractButton {
    id: control

    property string label: "登录"
    property bool loading: false

    enabled: !loading
    implicitHeight: 44
    implicitWidth: 200
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    text: label

    Accessible.role: Accessible.Button
    Accessible.name: label

    // Enter on the focused button signs in, as Space does.
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    background: Rectangle {
        radius: 8
        color: control.down ? Theme.goldPressed : control.hovered && control.enabled ? Theme.goldHover : Theme.gold
        Behavior on color { ColorAnimation { duration: 180 } }
    }
    contentItem: Item {
        Text {
            objectName: "text"
            anchors.centerIn: parent
            text: control.label
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.weight: Font.Bold
            color: Theme.onPrimary
            opacity: control.loading ? 0 : 1
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
        AppSpinner {
            objectName: "loading"
            anchors.centerIn: parent
            width: 18
            height: 18
            strokeWidth: 2
            color: Theme.onPrimary
            opacity: control.loading ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
    }

    AppFocusRing {
        shown: control.visualFocus
        controlRadius: 8
    }
}
