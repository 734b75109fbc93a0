import QtQuick
import Mozhou.Design

// The wide detail's header: back, the title by kind, the history toggle and close.
Rectangle {
    id: bar

    property string title: ""
    property bool historyExpanded: false

    signal toggleHistory()
    signal closePressed()

    implicitHeight: 46
    color: "transparent"

    AppIconButton {
        id: back

        objectName: "asset-detail-back"
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        iconName: "arrow_back"
        tooltip: "返回"
        iconSize: 16
        size: 34
        onClicked: bar.closePressed()
    }

    Text {
        objectName: "asset-detail-title"
        anchors.left: back.right
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 14
        font.weight: 800
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        AppIconButton {
            objectName: "asset-detail-history-toggle"
            iconName: "history"
            tooltip: "主图历史"
            iconSize: 22
            size: 36
            color: bar.historyExpanded ? Theme.goldLight : Theme.textMuted
            onClicked: bar.toggleHistory()
        }
        AppIconButton {
            objectName: "asset-detail-close"
            iconName: "close"
            tooltip: "关闭"
            iconSize: 22
            size: 36
            color: Theme.textMuted
            onClicked: bar.closePressed()
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.border
    }
}
