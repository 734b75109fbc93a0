import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script
import Mozhou.Workbench.Core

// The narrow panel's editor card: the script field with its tools (full-screen editor, copy, clear) and polish.
Rectangle {
    id: card

    property DraftTextController controller: null
    property bool canPolish: true
    signal scriptEdited(string text)
    signal polishRequested()
    signal openEditorRequested()
    signal copyRequested()
    signal clearRequested()

    objectName: "workbench-script-mobile-editor-card"
    radius: 16
    color: Theme.surface
    border.width: 1
    border.color: Theme.border
    implicitHeight: column.implicitHeight + 28

    Column {
        id: column
        x: 14
        y: 14
        width: card.width - 28
        spacing: 12

        Item {
            width: parent.width
            height: Math.max(titles.implicitHeight, tools.implicitHeight)
            Column {
                id: titles
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    text: "可编辑内容"
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.Bold
                    color: Theme.textMuted
                }
                Text {
                    text: "剧本文本"
                    font.family: Theme.fontFamily
                    font.pixelSize: 21
                    font.weight: Font.ExtraBold
                    color: Theme.text
                }
            }
            Row {
                id: tools
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                ScriptToolButton {
                    objectName: "workbench-script-edit"
                    label: "进入沉浸编辑"
                    iconName: "open_in_full"
                    iconSize: 22
                    onClicked: card.openEditorRequested()
                }
                ScriptToolButton {
                    objectName: "workbench-script-copy"
                    label: "复制剧本"
                    iconName: "copy"
                    iconSize: 20
                    onClicked: card.copyRequested()
                }
                ScriptToolButton {
                    objectName: "workbench-script-clear"
                    label: "清空剧本"
                    iconName: "delete_outline"
                    iconSize: 25
                    onClicked: card.clearRequested()
                }
            }
        }
        ScriptDraftTextArea {
            objectName: "workbench-script-input"
            width: parent.width
            height: 208
            controller: card.controller
            hint: "在此粘贴已有剧本内容，AI 将自动解析并渲染为统一格式..."
            textSize: 16
            lineHeight: 1.55
            onEdited: (text) => card.scriptEdited(text)
        }
        AppButton {
            objectName: "workbench-script-polish"
            width: parent.width
            height: 44
            label: "AI 润色当前剧本"
            iconName: "auto_fix_high"
            variant: "secondary"
            size: "medium"
            hasAction: card.canPolish
            onClicked: card.polishRequested()
        }
    }
}
