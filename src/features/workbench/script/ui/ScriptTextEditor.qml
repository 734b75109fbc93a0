import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Script

// The full-screen script editor over the whole window. It edits the page's script field; closing it (back,
// "完成" or Escape) saves nothing itself and leaves the text in place.
T.Popup {
    id: editor

    property ScriptStepViewModel viewModel: null

    parent: T.Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: T.Popup.CloseOnEscape
    // After its first frame: the caret after the last character, and the focus in the field.
    onOpened: Qt.callLater(() => { if (editor.opened) field.focusAtEnd(); })

    background: Rectangle { color: Theme.ink }

    contentItem: FocusScope {
        objectName: "workbench-script-editor"
        // Both buttons close the editor; the text field keeps Return for its newlines.
        Keys.onReturnPressed: editor.close()
        Keys.onEnterPressed: editor.close()
        Item {
            id: topBar
            width: parent.width
            height: 64

            AppIconButton {
                objectName: "workbench-script-editor-back"
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                size: 44
                iconSize: 19
                iconName: "arrow_back"
                tooltip: "返回剧本概览"
                onClicked: editor.close()
            }
            Column {
                x: 60
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 60 - done.width - 24
                Text {
                    text: "编辑剧本"
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    color: Theme.text
                }
                Text {
                    width: parent.width
                    text: "输入内容会实时保留在当前项目中"
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    color: Theme.textMuted
                    elide: Text.ElideRight
                }
            }
            AppButton {
                id: done
                objectName: "workbench-script-editor-done"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                label: "完成"
                variant: "text"
                size: "small"
                onClicked: editor.close()
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }

        ScriptDraftTextArea {
            id: field
            objectName: "workbench-script-input"
            x: 20
            y: topBar.height + 16
            width: parent.width - 40
            height: parent.height - y - 20
            framed: false
            focus: true
            controller: editor.viewModel ? editor.viewModel.scriptField : null
            hint: "在此粘贴已有剧本内容，AI 将自动解析并渲染为统一格式..."
            textSize: 15
            textColor: "white"
            onEdited: (text) => editor.viewModel.editScript(text)
        }
    }
}
