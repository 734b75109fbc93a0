import QtQuick
import Mozhou.Design
import Mozhou.Workbench

// The desktop form's header bar: the back command, the title (a button that turns into a text box when pressed)
// and the step indicator.
Rectangle {
    id: root

    required property QtObject page
    readonly property WorkbenchHeaderModel header: model

    objectName: "workbench-desktop-target-chrome"
    height: 56
    color: Theme.surface

    // Enter or Escape in the text box: editing ends and the keyboard stays on the title button.
    function leaveTitle() {
        model.finishEditing();
        titleButton.forceActiveFocus(Qt.TabFocusReason);
    }

    WorkbenchHeaderModel {
        id: model
        page: root.page
        desktop: true
    }

    // Toasts appear under the bar, never over its step tabs.
    AppToastClearance { bar: root }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.border
    }

    AppButton {
        id: back
        objectName: "workbench-back-home"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        variant: "text"
        size: "medium"
        iconName: "arrow_back"
        label: model.backLabel
        onClicked: model.backToHome()
    }

    Item {
        id: titleArea
        anchors.left: back.right
        anchors.leftMargin: 16
        anchors.right: stepper.left
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        height: 36

        AppPressable {
            id: titleButton
            objectName: "workbench-project-title"
            visible: !model.editing
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(parent.width, titleText.implicitWidth + 16)
            height: 32
            radius: 4
            semanticLabel: model.title
            onClicked: open()

            function open() {
                model.beginEditing();
                titleEditor.openEditor();
            }

            Text {
                id: titleText
                x: 8
                width: titleButton.width - 16
                height: titleButton.height
                verticalAlignment: Text.AlignVCenter
                text: model.title
                // A forked work's title was typed by its author: shown as typed, never as markup.
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.text
                Accessible.ignored: true
            }
        }

        Loader {
            id: titleEditor
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(parent.width, 360)
            active: model.editing
            function openEditor() {
                if (item) item.focusAndSelect();
            }
            onLoaded: item.focusAndSelect()

            sourceComponent: AppTextField {
                objectName: "workbench-project-title-input"
                controller: model.titleController
                size: "medium"
                Accessible.name: model.title
                function focusAndSelect() {
                    focusEditor();
                    const editor = findEditor(this);
                    if (editor) editor.selectAll();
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
                onEdited: (text) => model.titleEdited(text)
                onSubmitted: root.leaveTitle()
                onHasFocusChanged: {
                    model.titleFocused = hasFocus;
                    if (!hasFocus) model.finishEditing();
                }
            }
        }
    }

    WorkbenchDesktopStepper {
        id: stepper
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        header: model
    }
}
