import QtQuick
import Mozhou.Design

Rectangle {
    id: page
    objectName: "feature-unavailable-page"
    signal back()
    color: Theme.ink

    Text {
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 18
        text: "功能暂不可用"
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 18
        font.weight: Font.DemiBold
    }

    Column {
        anchors.centerIn: parent
        spacing: 16
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "info_outline"
            size: 56
            color: Theme.textMuted
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "功能暂不可用"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 16
        }
        AppButton {
            objectName: "feature-unavailable-home-button"
            anchors.horizontalCenter: parent.horizontalCenter
            label: "返回首页"
            variant: "primary"
            size: "medium"
            onClicked: page.back()
        }
    }
}
