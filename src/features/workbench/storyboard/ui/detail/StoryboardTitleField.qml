import QtQuick
import Mozhou.Design

// The shot's title: white, 22 px, weight 800. Every edit goes to the editor, which keeps it in the shot's draft;
// a title the draft brings back replaces the text without being stored again.
FocusScope {
    id: field

    property var editor: null

    implicitHeight: input.implicitHeight
    activeFocusOnTab: true

    TextInput {
        id: input
        objectName: "storyboard-title-input"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        focus: true
        text: field.editor ? field.editor.title : ""
        color: "white"
        selectionColor: Theme.gold
        selectedTextColor: Theme.ink
        clip: true
        font.family: Theme.fontFamily
        font.pixelSize: 22
        font.weight: 800
        onTextEdited: if (field.editor) field.editor.editTitle(text)

        Text {
            anchors.fill: parent
            visible: input.text.length === 0 && !input.activeFocus
            text: "分镜标题"
            color: Theme.textSubtle
            font: input.font
        }
    }
}
