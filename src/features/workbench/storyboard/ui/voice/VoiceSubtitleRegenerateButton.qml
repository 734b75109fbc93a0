import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// "重新生成" with the regeneration quote; "提交中..." while a submission runs.
AppButton {
    id: button

    property VoiceSubtitleEditorModel editor: null

    objectName: "voice-subtitle-regenerate"
    label: editor ? editor.regenerateLabel : ""
    iconName: "refresh"
    variant: "primary"
    size: "medium"
    loading: editor ? editor.submitting : false
    hasAction: editor ? editor.regenerateEnabled : false
    opacity: hasAction || loading ? 1 : 0.52
    onClicked: editor.submit()
}
