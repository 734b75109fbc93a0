import QtQuick
import Mozhou.Design
import Mozhou.Workbench

// The narrow form's header: back, the title input, and the step strip below them.
Column {
    id: root

    required property QtObject page
    readonly property WorkbenchHeaderModel header: model

    spacing: 8
    topPadding: 8
    bottomPadding: 0

    // Escape or Enter in the title input: the keyboard leaves it (the text is already with the autosave).
    function leaveTitle() {
        root.forceActiveFocus();
    }

    WorkbenchHeaderModel {
        id: model
        page: root.page
        desktop: false
    }

    // Toasts appear under the header and its step strip, never over them.
    AppToastClearance { bar: root }

    Row {
        objectName: "workbench-mobile-header"
        x: 8
        width: root.width - 16
        height: 44
        spacing: 4

        AppIconButton {
            objectName: "workbench-back-home"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tooltip: model.backLabel
            onClicked: model.backToHome()
        }

        AppTextField {
            id: titleInput
            objectName: "workbench-project-title-input"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 48
            controller: model.titleController
            size: "medium"
            variant: "embedded"
            hint: model.title
            Accessible.name: model.title
            onEdited: (text) => model.titleEdited(text)
            onSubmitted: root.leaveTitle()
            onHasFocusChanged: {
                model.titleFocused = hasFocus;
                if (!hasFocus) showStart();
            }
            onTextChanged: if (!hasFocus) showStart()
            Component.onCompleted: showStart()

            // Away from the field a long title shows its beginning, not the end where the cursor was left.
            function showStart() {
                const editor = findEditor(titleInput);
                if (editor) editor.cursorPosition = 0;
            }
            function findEditor(item) {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i];
                    if (child.objectName === "app-text-input-editor") return child;
                    const found = findEditor(child);
                    if (found) return found;
                }
                return null;
            }
        }
    }

    WorkbenchStepBar {
        x: 12
        width: root.width - 24
        header: model
    }

    Rectangle {
        width: root.width
        height: 1
        color: Theme.border
    }
}
