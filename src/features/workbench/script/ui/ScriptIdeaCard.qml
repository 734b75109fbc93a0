import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script
import Mozhou.Workbench.Core

// The narrow panel's idea card: the idea field and its generate button.
Rectangle {
    id: card

    property DraftTextController controller: null
    property string buttonLabel: "生成剧本"
    property bool loading: false
    property bool canGenerate: true
    signal ideaEdited(string text)
    signal generateRequested()

    objectName: "workbench-script-mobile-idea-card"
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
        spacing: 10

        Item {
            width: parent.width
            height: caption.implicitHeight
            Text {
                text: "故事想法"
                font.family: Theme.fontFamily
                font.pixelSize: 11
                color: Theme.textMuted
            }
            Text {
                id: caption
                objectName: "workbench-script-idea-limit"
                anchors.right: parent.right
                text: "最多 500 字"
                font.family: Theme.fontFamily
                font.pixelSize: 11
                color: Theme.textMuted
            }
        }
        ScriptDraftTextArea {
            objectName: "workbench-idea-input"
            width: parent.width
            height: 104
            controller: card.controller
            hint: "请输入您的创意描述、故事梗概或任意想法…"
            textSize: 13
            lineHeight: 1.55
            onEdited: (text) => card.ideaEdited(text)
        }
        Item {
            width: parent.width
            height: 40
            AppButton {
                objectName: "workbench-generate-script"
                anchors.right: parent.right
                height: 40
                label: card.buttonLabel
                iconName: "bolt"
                variant: "outline"
                size: "medium"
                loading: card.loading
                hasAction: card.canGenerate
                onClicked: card.generateRequested()
            }
        }
    }
}
