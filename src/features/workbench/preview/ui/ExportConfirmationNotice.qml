import QtQuick
import Mozhou.Design

// "导出内容确认": what an export merges. The desktop form is one text (bold title, muted body) on a faint fill; the
// compact form sets the title above the body on a dark fill.
Rectangle {
    id: notice

    property bool compact: false
    readonly property string title: "导出内容确认"
    readonly property string body: "按第三步固定顺序合并当前选择分集的可用视频"

    implicitHeight: Math.max(icon.height, compact ? compactText.implicitHeight : desktopText.implicitHeight) + 24
    radius: compact ? 6 : 4
    color: compact ? Theme.ink : Qt.rgba(1, 1, 1, 0.045)
    border.width: 1
    border.color: Theme.border
    Accessible.role: Accessible.StaticText
    Accessible.name: title + "，" + body

    AppIcon {
        id: icon
        x: 12
        y: 12
        name: "info_outline"
        size: notice.compact ? 18 : 17
        color: notice.compact ? Theme.goldLight : Theme.gold
    }

    Text {
        id: desktopText
        objectName: "workbench-export-notice-text"
        visible: !notice.compact
        anchors.left: icon.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 12
        textFormat: Text.StyledText
        text: "<b>" + notice.title + "</b><br/><font color=\"" + Theme.textMuted + "\">" + notice.body + "</font>"
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 12
        lineHeight: 1.45
        wrapMode: Text.Wrap
    }

    Column {
        id: compactText
        visible: notice.compact
        anchors.left: icon.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 12
        spacing: 4
        Text {
            width: parent.width
            text: notice.title
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: 700
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: notice.body
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
}
