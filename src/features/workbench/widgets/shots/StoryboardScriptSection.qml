import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// The shot script section's part that lives as long as the board that shows it: whether the section is shown, where
// its toasts go, and its two dialogs. Its heading, episode headers and cards are rows of the board's virtualised
// list (StoryboardScriptHeading, ScriptEpisodeRow, ScriptShotRow), made only while they are near the view, so a
// confirmation stays open however the list scrolls.
Item {
    id: section

    property StoryboardScriptSectionModel model: null
    // The item the section's dialogs open over.
    property Item dialogContext: section

    objectName: "workbench-storyboard-script-section"

    // A confirmation or a command answered after the section went changes nothing.
    Binding {
        target: section.model
        property: "shown"
        value: section.visible
        when: section.model !== null
    }
    Binding {
        target: section.model
        property: "toastContext"
        value: section.dialogContext
        when: section.model !== null
    }
    Component.onDestruction: if (section.model) section.model.shown = false

    Loader {
        active: section.model !== null && section.model.confirmOpen
        sourceComponent: AppConfirmDialog {
            parent: section.dialogContext
            objectName: "workbench-storyboard-delete-confirm"
            title: section.model.confirmTitle
            message: section.model.confirmMessage
            confirmLabel: section.model.confirmLabel
            destructive: true
            Component.onCompleted: open()
            onAnswered: (confirmed) => section.model.answerConfirm(confirmed)
        }
    }
    Loader {
        active: section.model !== null && section.model.addShotEpisodeId.length > 0
        sourceComponent: AddShotDialog {
            parent: section.dialogContext
            submit: (text) => section.model.submitAddShot(text)
            Component.onCompleted: open()
            onClosed: if (section.model) section.model.cancelAddShot()
        }
    }
}
