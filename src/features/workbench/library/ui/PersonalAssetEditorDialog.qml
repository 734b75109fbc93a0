import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Library
import Mozhou.Workbench.Widgets

// The library editor over a black barrier at 72 %: the form pane (name, description, type, reference image,
// actions) and the preview pane (main view, reference upload, model menu and generate button), side by side from a
// dialog width of 820, else stacked in one scrolling column. Escape closes it (its confirmation first).
T.Popup {
    id: dialog

    required property PersonalAssetEditorModel editor
    required property AssetLibraryPageModel controller

    readonly property Item overlayItem: T.Overlay.overlay
    readonly property bool sideBySide: controller.editorSideBySide(width)

    parent: T.Overlay.overlay
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    anchors.centerIn: parent
    width: controller.editorWidth(overlayItem ? overlayItem.width : 0)
    height: controller.editorHeight(overlayItem ? overlayItem.height : 0)
    // The frame's border stays visible around the panes.
    padding: 1
    Component.onCompleted: {
        editor.viewContext = frame
        open()
    }
    onClosed: dialog.editor.close()

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.72) }

    background: Rectangle {
        color: "#17150F"
        radius: 10
        border.color: Theme.border
        border.width: 1
    }

    contentItem: Item {
        id: frame
        objectName: "asset-library-editor-dialog"
        clip: true

        Flickable {
            id: scroller
            AppVerticalWheel { flickable: scroller }
            anchors.fill: parent
            contentWidth: width
            contentHeight: dialog.sideBySide ? height : formPane.height + 1 + 360
            interactive: !dialog.sideBySide
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            PersonalAssetEditorForm {
                id: formPane
                editor: dialog.editor
                width: dialog.sideBySide ? 344 : scroller.width
                height: dialog.sideBySide ? scroller.height : implicitHeight
                scrolls: dialog.sideBySide
            }
            Rectangle {
                x: dialog.sideBySide ? 344 : 0
                y: dialog.sideBySide ? 0 : formPane.height
                width: dialog.sideBySide ? 1 : scroller.width
                height: dialog.sideBySide ? scroller.height : 1
                color: Theme.border
            }
            PersonalAssetEditorPreview {
                editor: dialog.editor
                x: dialog.sideBySide ? 345 : 0
                y: dialog.sideBySide ? 0 : formPane.height + 1
                width: dialog.sideBySide ? scroller.width - 345 : scroller.width
                height: dialog.sideBySide ? scroller.height : 360
            }
        }
    }

    Loader {
        active: dialog.editor.confirmation !== ""
        sourceComponent: AppDialog {
            objectName: "asset-library-confirm-dialog"
            title: dialog.editor.confirmTitle
            fullScreenWhenCompact: false
            useTactileSurface: false
            defaultButton: confirmButton
            Component.onCompleted: open()
            onFinished: (value) => dialog.editor.answerConfirmation(value === true)

            Text {
                objectName: "asset-library-confirm-message"
                width: Math.min(implicitWidth, 400)
                text: dialog.editor.confirmMessage
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 14
                color: Theme.text
                wrapMode: Text.Wrap
            }

            actions: [
                AppButton {
                    objectName: "asset-library-confirm-cancel"
                    label: "取消"
                    variant: "text"
                    size: "medium"
                    onClicked: parent ? closeWith(false) : undefined
                },
                AppButton {
                    id: confirmButton
                    objectName: dialog.editor.confirmKey
                    label: dialog.editor.confirmLabel
                    variant: dialog.editor.confirmation === "delete" ? "danger" : "primary"
                    size: "medium"
                    hasAction: dialog.editor.confirmEnabled
                    onClicked: closeWith(true)
                }
            ]
        }
    }
}
