import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Storyboard

// The emotion of one dialogue line, over a 64 % black scrim: one row per emotion of the catalog.
WorkbenchPickerDialog {
    id: dialog

    property VoiceSubtitleEditorModel editor: null

    objectName: "voice-emotion-picker"
    title: "选择情感"
    desktopWidth: 420
    desktopHeight: 520
    barrierOpacity: 0.64
    onClosed: if (editor) editor.closeEmotionPicker()

    body: Component {
        Column {
            padding: 16
            spacing: 8
            Text {
                visible: dialog.editor && dialog.editor.emotionNames.length === 0
                text: "暂无可用情感"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
            Repeater {
                model: dialog.editor ? dialog.editor.emotionNames : []
                delegate: AppButton {
                    required property string modelData
                    required property int index
                    label: modelData
                    variant: "text"
                    size: "medium"
                    onClicked: dialog.editor.chooseEmotion(index)
                }
            }
        }
    }
}
