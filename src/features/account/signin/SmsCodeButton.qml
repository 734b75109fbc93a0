import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Account

// The get-code button beside the code input: outlined, gold text, the countdown while it runs.
T.AbstractButton {
    id: control

    property string label

    implicitWidth: 100
    implicitHeight: 42
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    text: label

    Accessible.role: Accessible.Button
    Accessible.name: label

    background: Rectangle {
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: control.hovered && control.enabled ? Theme.goldLight : Theme.border
        Behavior on border.color { ColorAnimation { duration: 180 } }
    }
    contentItem: Text {
        text: control.label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: Theme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: control.enabled ? Theme.gold : Theme.subtleText
        elide: Text.ElideRight
    }

    AppFocusRing {
        shown: control.visualFocus
        controlRadius: 8
    }
}
