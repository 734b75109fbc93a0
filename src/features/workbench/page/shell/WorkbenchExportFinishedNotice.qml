import QtQuick
import Mozhou.Design
import Mozhou.Workbench

// The export-finished notice, drawn in place above everything else: the dialog "导出成功" with a check above the
// text and one button "知道了" that runs the close action. It takes the keyboard when it appears: Enter and Escape
// close it (Escape would otherwise leave the page through its back shortcut).
FocusScope {
    id: root

    property string text: ""
    signal closeRequested()

    objectName: "workbench-export-finished-notice"
    Component.onCompleted: forceActiveFocus()

    Keys.onShortcutOverride: (event) => { event.accepted = root.closesOn(event.key) }
    Keys.onPressed: (event) => {
        if (!root.closesOn(event.key)) return;
        event.accepted = true;
        root.closeRequested();
    }
    function closesOn(key) {
        return key === Qt.Key_Escape || key === Qt.Key_Return || key === Qt.Key_Enter;
    }

    // Nothing beneath reacts while the notice is up.
    Rectangle {
        anchors.fill: parent
        color: Theme.alpha("black", 0.54)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => { wheel.accepted = true }
        }
    }

    Rectangle {
        objectName: "workbench-export-finished-surface"
        anchors.centerIn: parent
        width: Math.min(368, root.width - 80)
        height: column.implicitHeight + 48
        radius: 8
        color: Theme.raisedSurface
        border.width: 1
        border.color: Theme.border
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text

        Column {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 16

            Text {
                id: title
                objectName: "workbench-export-finished-title"
                text: "导出成功"
                font.family: Theme.fontFamily
                font.pixelSize: 20
                font.weight: Font.Bold
                color: Theme.text
            }
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "check_circle"
                size: 48
                width: 48
                height: 48
                color: Theme.statusSuccess
            }
            Text {
                objectName: "workbench-export-finished-text"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.text
                font.family: Theme.fontFamily
                font.pixelSize: 14
                color: Theme.text
            }
            AppButton {
                objectName: "workbench-export-finished-close"
                anchors.right: parent.right
                variant: "primary"
                size: "medium"
                label: "知道了"
                onClicked: root.closeRequested()
                Keys.onShortcutOverride: (event) => { event.accepted = root.closesOn(event.key) }
            }
        }
    }
}
