import QtQuick
import Mozhou.Design

// The desktop workspace's prompt panel: the prompt editor of the step's view model in its workspace layout. A
// screen without a scope to edit in shows the target's prompt and the round generate button instead.
Rectangle {
    id: panel

    property var viewModel: null
    readonly property var promptEditor: viewModel ? viewModel.promptEditor : null

    objectName: "workbench-storyboard-reference-panel"
    radius: 8
    color: promptEditor ? "transparent" : "#1D1A16"
    border.color: "#3C372E"
    border.width: promptEditor ? 0 : 1

    StoryboardPromptEditor {
        anchors.fill: parent
        visible: panel.promptEditor !== null
        controller: panel.promptEditor
    }

    Column {
        visible: panel.promptEditor === null
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Text {
            objectName: "storyboard-prompt-title"
            width: parent.width
            text: panel.viewModel ? panel.viewModel.panelTitle : ""
            textFormat: Text.PlainText
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.bold: true
            elide: Text.ElideRight
        }
        Text {
            objectName: "storyboard-prompt-text"
            width: parent.width
            height: Math.min(implicitHeight, parent.height - 120)
            text: panel.viewModel ? panel.viewModel.panelPrompt : ""
            textFormat: panel.viewModel && panel.viewModel.panelPromptRich ? Text.RichText : Text.PlainText
            color: "#B9B1A3"
            font.family: Theme.fontFamily
            font.pixelSize: 13
            lineHeight: 1.58
            wrapMode: Text.Wrap
            clip: true
        }
    }

    AppPressable {
        id: generate
        visible: panel.promptEditor === null
        objectName: "storyboard-prompt-generate-video"
        readonly property bool busy: panel.viewModel ? panel.viewModel.panelGenerateBusy : false
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 48
        height: 48
        radius: 24
        semanticLabel: "生视频"
        hasAction: panel.viewModel ? panel.viewModel.panelGenerateEnabled : false
        opacity: busy || !hasAction ? 0.52 : 1
        onClicked: panel.viewModel.generateTarget()
        Rectangle {
            anchors.fill: parent
            radius: 24
            color: Theme.gold
            Text {
                anchors.centerIn: parent
                text: generate.busy ? "…" : "▶"
                color: "#1A1713"
                font.pixelSize: 16
            }
            AppSpinner {
                anchors.centerIn: parent
                visible: generate.busy
                width: 40
                height: 40
            }
        }
        AppToolTip {
            visible: generate.hovered
            text: panel.viewModel ? panel.viewModel.panelGenerateTooltip : ""
        }
        AppFocusRing {
            shown: generate.visualFocus
            controlRadius: 24
        }
    }
}
