import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// The shot script section's first row: heading, summary with the total, and "暂无分镜数据" without episodes.
Column {
    id: heading

    property StoryboardScriptSectionModel model: null

    objectName: "workbench-storyboard-script-heading"
    topPadding: 12
    bottomPadding: 14
    spacing: 14

    Row {
        spacing: 8
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "description_outlined"
            color: "#C9A56A"
            size: 18
            width: 18
            height: 18
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "分镜剧本"
            color: "#F4F0E6"
            font.pixelSize: 16
            font.weight: 800
        }
    }
    Column {
        spacing: 4
        Text {
            text: "剧本摘要"
            color: "#F4F0E6"
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "workbench-storyboard-script-shot-count"
            text: "• 分镜数量：" + (heading.model ? heading.model.shotCount : 0)
            color: Theme.gold
            font.pixelSize: 13
        }
    }
    Text {
        visible: !heading.model || heading.model.episodes.count === 0
        text: "暂无分镜数据"
        color: Theme.textMuted
        font.pixelSize: 13
    }
}
