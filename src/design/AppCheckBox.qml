import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

// The app's check box: a 16 px box (gold with a check mark when ticked) before an optional wrapping label, with the
// keyboard focus ring. `toggled` reports a change made by the user.
T.CheckBox {
    id: control

    property string label: ""
    property int labelSize: 13
    property color labelColor: Theme.text

    implicitWidth: label.length > 0 ? implicitContentWidth + leftPadding : 28
    implicitHeight: Math.max(28, implicitContentHeight + 8)
    padding: 0
    leftPadding: label.length > 0 ? 30 : 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: label

    // Enter ticks it as Space does (the toolkit's check box answers Space only).
    function toggleFromKeyboard() {
        if (!enabled) return;
        toggle();
        toggled();
    }
    Keys.onReturnPressed: toggleFromKeyboard()
    Keys.onEnterPressed: toggleFromKeyboard()

    indicator: Rectangle {
        x: control.label.length > 0 ? 4 : (control.width - width) / 2
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        radius: 3
        opacity: control.enabled ? 1 : 0.5
        color: control.checked ? Theme.gold : "transparent"
        border.width: control.checked ? 0 : 1.5
        border.color: control.hovered ? Theme.goldLight : Theme.textMuted
        AppIcon {
            anchors.centerIn: parent
            visible: control.checked
            name: "check"
            size: 14
            width: 14
            height: 14
            color: Theme.onPrimary
        }
    }
    contentItem: Text {
        visible: control.label.length > 0
        verticalAlignment: Text.AlignVCenter
        text: control.label
        font.family: Theme.fontFamily
        font.pixelSize: control.labelSize
        color: control.enabled ? control.labelColor : Theme.mutedText
        wrapMode: Text.Wrap
    }

    AppFocusRing {
        shown: control.visualFocus
        controlRadius: 4
    }
}
