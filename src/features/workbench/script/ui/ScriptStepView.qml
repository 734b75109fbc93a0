import QtQuick
import QtQuick.Window
import Mozhou.Design
import Mozhou.Workbench.Script

// Step 1 of the workbench: the wide layout from 600 logical pixels, the narrow panel below. Both edit the page's
// two draft fields, so text typed in one shows in the other. The file picker is given by the page; without one
// the upload controls are disabled.
FocusScope {
    id: view

    property ScriptStepViewModel viewModel: null
    property QtObject filePicker: null
    readonly property bool narrow: width < 600
    readonly property bool canPick: filePicker !== null

    objectName: "workbench-script-step"

    function pickFile() {
        if (view.filePicker && view.viewModel && view.viewModel.uploadEnabled)
            view.filePicker.pick();
    }
    function openEditor() { editor.open(); }
    // Enter presses the focused control: buttons leave Return to their parents, and a text field that takes it
    // (a newline) never lets it reach here.
    function pressFocused(event) {
        const focused = view.Window.activeFocusItem;
        if (focused && focused.enabled && focused.clicked !== undefined && focused.checkable !== undefined) {
            focused.clicked();
            event.accepted = true;
        }
    }
    Keys.onReturnPressed: (event) => view.pressFocused(event)
    Keys.onEnterPressed: (event) => view.pressFocused(event)

    Connections {
        target: view.filePicker
        ignoreUnknownSignals: true
        function onPicked(name, bytes) {
            if (view.viewModel)
                view.viewModel.importFile(name, bytes);
        }
    }

    Loader {
        id: body
        anchors.fill: parent
        focus: true
        sourceComponent: view.narrow ? narrowBody : wideBody
    }

    Component {
        id: wideBody
        ScriptTargetLayout {
            viewModel: view.viewModel
            canPick: view.canPick
            onPickFileRequested: view.pickFile()
        }
    }
    Component {
        id: narrowBody
        ScriptStepMobilePanel {
            viewModel: view.viewModel
            canPick: view.canPick
            onPickFileRequested: view.pickFile()
            onOpenEditorRequested: view.openEditor()
        }
    }

    ScriptTextEditor {
        id: editor
        viewModel: view.viewModel
    }
}
