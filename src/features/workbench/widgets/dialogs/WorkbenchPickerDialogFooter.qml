import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// The picker dialog's footer: on the dark background with a top border, cancel then confirm at its end, both of
// one fixed size.
Item {
    id: root

    property string cancelLabel: "取消"
    property string confirmLabel: "确定"
    property bool confirmEnabled: true
    // The lower corners' radius, set by the dialog that holds the footer.
    property real cornerRadius: 0
    signal cancelled()
    signal confirmed()

    objectName: "workbench-picker-dialog-footer"
    implicitHeight: 64

    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: Theme.ink
        // Square upper corners.
        Rectangle {
            width: parent.width
            height: Math.min(parent.height, root.cornerRadius)
            color: parent.color
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.border
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        AppButton {
            objectName: "workbench-picker-dialog-cancel"
            width: 96
            variant: "secondary"
            size: "medium"
            label: root.cancelLabel
            onClicked: root.cancelled()
        }
        AppButton {
            objectName: "workbench-picker-dialog-confirm"
            width: 96
            variant: "primary"
            size: "medium"
            label: root.confirmLabel
            hasAction: root.confirmEnabled
            onClicked: root.confirmed()
        }
    }
}
