import QtQuick
import Mozhou.Design

// The drawer's content: the header with "客服聊天" and the close button, then the chat page.
Item {
    id: drawer
    objectName: "customer-service-drawer-surface"
    required property QtObject pageModel
    property alias page: page
    // Signed out, the chat cannot start: the drawer says so and offers the sign-in instead.
    property bool signedIn: true
    signal closeRequested()
    signal signInRequested()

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

    Column {
        objectName: "customer-service-sign-in-needed"
        visible: !drawer.signedIn
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 16
        Text {
            objectName: "customer-service-sign-in-text"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "登录后即可联系客服"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 15
        }
        AppButton {
            objectName: "customer-service-sign-in"
            anchors.horizontalCenter: parent.horizontalCenter
            label: "去登录"
            onClicked: drawer.signInRequested()
        }
    }

    CustomerServiceChatPage {
        id: page
        visible: drawer.signedIn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        model: drawer.pageModel
    }
}
