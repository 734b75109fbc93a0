import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Assets

// The wide history of main-image versions: by entry (restores that version) or by URL (selects that image).
Rectangle {
    id: history

    required property AssetDetailPanel panel

    objectName: "asset-history-panel"
    width: 286
    color: Theme.raisedSurface

    Text {
        id: heading

        x: 14
        y: 14
        text: "历史记录"
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 14
        font.weight: 800
    }

    AppIconButton {
        objectName: "asset-history-collapse"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: heading.verticalCenter
        iconName: "chevron_right"
        tooltip: "收起历史记录"
        size: 30
        iconSize: 18
        color: Theme.textMuted
        onClicked: history.panel.toggleHistory()
    }

    Text {
        objectName: "asset-history-empty"
        visible: history.panel.historyTiles.count === 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: heading.y + heading.height + 38
        text: "暂无历史记录"
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }

    ListView {
        id: list
        AppVerticalWheel { flickable: list }

        objectName: "asset-history-list"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: heading.bottom
        anchors.topMargin: 18
        anchors.bottom: parent.bottom
        anchors.leftMargin: 14
        clip: true
        spacing: 12
        model: history.panel.historyTiles
        activeFocusOnTab: false
        delegate: AppPressable {
            id: tile

            required property int index
            required property string imageUrl
            required property string thumbnailUrl
            required property bool selected
            required property bool active
            required property var imageId
            required property bool entryMode
            required property string elementKey

            objectName: elementKey
            width: 258
            height: 150
            radius: 10
            hasAction: tile.active
            semanticLabel: "选择素材历史版本 " + (index + 1)
            onClicked: tile.entryMode ? history.panel.restoreVersion(tile.imageId) : history.panel.selectByUrl(tile.imageUrl)

            Rectangle {
                anchors.fill: parent
                radius: 10
                clip: true
                color: "#0D0C0A"

                WorkbenchAssetImage {
                    anchors.fill: parent
                    visible: tile.imageUrl.trim().length > 0
                    imageUrl: tile.imageUrl
                    thumbnailUrl: tile.thumbnailUrl
                    fit: "cover"
                }
                Text {
                    anchors.centerIn: parent
                    visible: tile.imageUrl.trim().length === 0
                    text: "无封面"
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: "transparent"
                border.width: 2
                border.color: tile.selected ? Theme.goldLight : "transparent"
                Behavior on border.color { ColorAnimation { duration: 260; easing.type: Easing.OutCubic } }
            }
        }
    }
}
