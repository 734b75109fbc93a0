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
    // The wide layout that asked for the file takes it only while it is still shown (it turns null when it goes);
    // the narrow zone's import goes on whatever is shown by then.
    property Item pickingLayout: null
    property bool pickedForWide: false

    objectName: "workbench-script-step"

    function pickFile(wideLayout) {
        if (!view.filePicker || !view.viewModel || !view.viewModel.uploadEnabled)
            return;
        view.pickingLayout = wideLayout;
        view.pickedForWide = wideLayout !== null;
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
            const layoutGone = view.pickedForWide && view.pickingLayout === null;
            view.pickingLayout = null;
            view.pickedForWide = false;
            if (!layoutGone && view.viewModel)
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
            id: wideLayout
            viewModel: view.viewModel
            canPick: view.canPick
            onPickFileRequested: view.pickFile(wideLayout)
        }
    }
    Component {
        id: narrowBody
        ScriptStepMobilePanel {
            viewModel: view.viewModel
            canPick: view.canPick
            onPickFileRequested: view.pickFile(null)
            onOpenEditorRequested: view.openEditor()
        }
    }

    ScriptTextEditor {
        id: editor
        viewModel: view.viewModel
    }
}
