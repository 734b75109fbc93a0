import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// The storyboard detail over a black scrim (85 %): the editor once the detail is there, the loading frame while
// it loads, the failure frame when it failed. Escape closes it.
T.Popup {
    id: dialog
    // The keyboard goes back to the control that opened the dialog once it has closed.
    readonly property AppFocusReturn focusReturn: AppFocusReturn { popup: dialog }

    property var viewModel: null
    property var editor: viewModel ? viewModel.detailEditor : null
    property bool loading: !editor && !failed
    property bool failed: false

    objectName: "storyboard-detail-popup"
    parent: T.Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    onClosed: if (viewModel) viewModel.closeDetail()

    T.Overlay.modal: Rectangle {
        objectName: "storyboard-detail-barrier"
        color: Qt.rgba(0, 0, 0, 0.85)
    }
    background: Item {}

    contentItem: FocusScope {
        focus: true

        StoryboardDetailEditor {
            anchors.fill: parent
            visible: !!dialog.editor
            editor: dialog.editor
            onCloseRequested: dialog.close()
        }
        StoryboardDetailLoadingDialog {
            anchors.centerIn: parent
            visible: dialog.loading
            onCloseRequested: dialog.close()
        }
        StoryboardDetailFailureDialog {
            anchors.centerIn: parent
            visible: dialog.failed && !dialog.editor
            onCloseRequested: dialog.close()
        }
    }
}
