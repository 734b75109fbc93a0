import QtQuick
import Mozhou.Design

// The drawer's content: the header with "客服聊天" and the close button, then the chat page.
Item {
    id: drawer
    objectName: "customer-service-drawer-surface"
    required property QtObject pageModel
    property alias page: page
    signal closeRequested()

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: "客服聊天"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        AppIconButton {
            objectName: "customer-service-drawer-close"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            iconName: "close"
            tooltip: "关闭客服"
            onClicked: drawer.closeRequested()
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    CustomerServiceChatPage {
        id: page
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        model: drawer.pageModel
    }
}
