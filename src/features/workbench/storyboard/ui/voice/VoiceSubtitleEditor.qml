import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Storyboard

// The voice and subtitle editor over an 85 % black scrim: the desktop layout from 600 px on, the mobile one below.
// Escape closes the innermost of a picker, the history sheet and the editor.
T.Dialog {
    id: dialog
    // The keyboard goes back to the control that opened the dialog once it has closed.
    readonly property AppFocusReturn focusReturn: AppFocusReturn { popup: dialog }

    property VoiceSubtitleEditorModel editor: null
    readonly property Item overlayItem: T.Overlay.overlay
    readonly property real layoutWidth: overlayItem ? overlayItem.width : 0
    readonly property real layoutHeight: overlayItem ? overlayItem.height : 0
    readonly property bool compact: editor ? editor.compact : false

    objectName: "voice-subtitle-editor"
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.NoAutoClose
    anchors.centerIn: T.Overlay.overlay
    padding: 0
    width: compact ? layoutWidth : Math.max(0, Math.min(layoutWidth - 48, 1180))
    height: compact ? layoutHeight : Math.max(0, Math.min(layoutHeight - 48, 760))

    T.Overlay.modal: Rectangle { color: Theme.alpha("black", 0.85) }

    Binding {
        target: dialog.editor
        property: "width"
        value: dialog.layoutWidth
        when: dialog.editor !== null
    }

    background: Rectangle {
        color: Theme.surface
        radius: dialog.compact ? 0 : 12
        border.width: dialog.compact ? 0 : 1
        border.color: Theme.border
    }

    contentItem: FocusScope {
        id: content
        focus: true
        clip: true
        Keys.onEscapePressed: (event) => {
            if (dialog.editor)
                dialog.editor.escape()
            event.accepted = true
        }

        Loader {
            anchors.fill: parent
            focus: true
            active: dialog.editor !== null
            sourceComponent: dialog.compact ? mobileLayout : desktopLayout
        }
    }

    Component {
        id: desktopLayout
        VoiceSubtitleDesktopLayout { editor: dialog.editor; focus: true }
    }
    Component {
        id: mobileLayout
        VoiceSubtitleMobileLayout { editor: dialog.editor; focus: true }
    }

    Loader {
        active: dialog.editor !== null && dialog.editor.voicePicker !== null
        sourceComponent: VoicePickerDialog {
            picker: dialog.editor.voicePicker
            Component.onCompleted: open()
        }
    }

    Loader {
        active: dialog.editor !== null && dialog.editor.emotionPickerOpen
        sourceComponent: VoiceEmotionPickerDialog {
            editor: dialog.editor
            Component.onCompleted: open()
        }
    }
}
