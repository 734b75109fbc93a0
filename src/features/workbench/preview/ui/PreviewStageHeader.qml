import QtQuick
import Mozhou.Design

// The narrow page's heading over the player: the step, its name and what to check before exporting.
Column {
    spacing: 4

    Text {
        text: "第 4 / 4 步"
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.textMuted
    }
    Text {
        text: "成片预览"
        font.family: Theme.fontFamily
        font.pixelSize: 20
        font.bold: true
        color: Theme.text
    }
    Text {
        width: parent.width
        text: "检查镜头节奏、声音与字幕后导出视频。"
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: 13
        color: Theme.textMuted
    }
}
