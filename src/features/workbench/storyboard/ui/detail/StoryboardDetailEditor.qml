import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// The editor of one shot: its title, prompt area, preview, history and generate footer, laid out by
// StoryboardDetailLayout. The model keeps the state; this file only places it.
StoryboardDetailLayout {
    id: editorView

    property var editor: null

    objectName: "storyboard-detail-editor"
    historyCovers: editor ? editor.historyCovers : []

    titleField: Component {
        StoryboardTitleField {
            editor: editorView.editor
        }
    }
    promptArea: Component {
        StoryboardDetailPromptArea {
            editor: editorView.editor
        }
    }
    preview: Component {
        StoryboardDetailPreview {
            editor: editorView.editor
        }
    }
    footer: Component {
        StoryboardDetailFooter {
            editor: editorView.editor
        }
    }
}
