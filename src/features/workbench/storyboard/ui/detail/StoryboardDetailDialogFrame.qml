import QtQuick
import Mozhou.Design

// The frame of the detail's loading and failure dialogs: 1512 x 820 (34 of inset), a 62 high header with the title
// and the close button, a divider and the body.
Rectangle {
    id: frame

    property string title: ""
    property Component body: null
    signal closeRequested()

    objectName: "storyboard-detail-dialog-frame"
    width: parent ? Math.min(1512, parent.width - 68) : 1512
    height: parent ? Math.min(820, parent.height - 68) : 820
    radius: 16
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 62
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.right: close.left
            anchors.verticalCenter: parent.verticalCenter
            text: frame.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 22
            font.weight: 800
        }
        AppIconButton {
            id: close
            objectName: "storyboard-detail-frame-close"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            iconName: "close"
            tooltip: "关闭"
            onClicked: frame.closeRequested()
        }
    }
    Rectangle {
        id: divider
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: Theme.border
    }
    Loader {
        anchors.top: divider.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        sourceComponent: frame.body
    }
}
