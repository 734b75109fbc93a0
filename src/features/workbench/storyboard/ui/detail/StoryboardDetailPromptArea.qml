import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// The prompt area: "正在准备分镜编辑" until the shot's draft exists, then the shot's prompt editor.
Item {
    id: area

    property var editor: null

    objectName: "storyboard-detail-prompt-area"

    AppLoadingIndicator {
        objectName: "storyboard-detail-preparing"
        anchors.centerIn: parent
        visible: !area.editor || !area.editor.hasDraft
        label: area.editor ? area.editor.preparingText : "正在准备分镜编辑"
        size: 40
    }
    StoryboardPromptEditor {
        objectName: "storyboard-detail-prompt-editor"
        anchors.fill: parent
        visible: !!area.editor && area.editor.hasDraft && !!area.editor.promptEditor
        controller: area.editor ? area.editor.promptEditor : null
    }
    // Without a prompt editor the draft's prompt as plain text.
    Flickable {
        id: promptScroll
        AppVerticalWheel { flickable: promptScroll }
        anchors.fill: parent
        visible: !!area.editor && area.editor.hasDraft && !area.editor.promptEditor
        contentHeight: prompt.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Text {
            id: prompt
            objectName: "storyboard-detail-prompt"
            width: parent.width
            text: area.editor ? area.editor.promptText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#B9B1A3"
            font.family: Theme.fontFamily
            font.pixelSize: 14
            lineHeight: 1.58
        }
    }
}
