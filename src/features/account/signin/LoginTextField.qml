import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Account

// One labelled input of the sign-in form: label, a 42 high filled field with its own outline, an optional
// trailing element and the error under it.
FocusScope {
    id: root

    property AppTextController controller: null
    property string label
    property string hint
    property int inputMethodHints: Qt.ImhNone
    property var inputValidator: null
    property int maxLength: 0
    property string error: ""
    property Component trailing: null
    // The key of the editor itself, for tests and accessibility tools.
    property string editorKey: ""
    readonly property bool hasFocus: editor.activeFocus
    readonly property bool hasError: error.length > 0
    readonly property color errorRed: "#FF6B6B"
    // The neighbours in the form's tab order (none: the window's own order).
    property Item nextTabItem: null
    property Item previousTabItem: null
    readonly property Item editorItem: editor
    readonly property Item trailingItem: trailingLoader.item

    signal submitted()

    function focusEditor() { editor.forceActiveFocus(); }

    implicitWidth: 320
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 0

        Text {
            objectName: root.editorKey.length > 0 ? root.editorKey + "-label" : ""
            text: root.label
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.textMuted
        }
        Item { width: 1; height: 6 }
        Row {
            width: parent.width
            spacing: trailingLoader.item ? 10 : 0

            Rectangle {
                id: box
                width: parent.width - (trailingLoader.item ? trailingLoader.width + 10 : 0)
                height: 42
                radius: 8
                color: Theme.inputFill
                border.width: 1
                border.color: root.hasError ? root.errorRed : root.hasFocus ? Theme.goldLight : Theme.border
                Behavior on border.color { ColorAnimation { duration: 180 } }

                T.TextField {
                    id: editor
                    objectName: root.editorKey
                    anchors.fill: parent
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 13
                    bottomPadding: 13
                    focus: true
                    text: root.controller ? root.controller.text : ""
                    inputMethodHints: root.inputMethodHints
                    validator: root.inputValidator
                    maximumLength: root.maxLength > 0 ? root.maxLength : 32767
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    color: Theme.text
                    selectionColor: Theme.alpha(Theme.gold, 0.4)
                    selectedTextColor: Theme.text
                    verticalAlignment: TextInput.AlignVCenter
                    cursorDelegate: Rectangle { width: 1.5; color: Theme.primary; visible: editor.cursorVisible }
                    background: null
                    Accessible.name: root.label
                    KeyNavigation.tab: root.nextTabItem
                    KeyNavigation.backtab: root.previousTabItem
                    onTextEdited: if (root.controller) root.controller.text = text
                    onAccepted: root.submitted()

                    Text {
                        anchors.fill: parent
                        anchors.leftMargin: editor.leftPadding
                        anchors.rightMargin: editor.rightPadding
                        verticalAlignment: Text.AlignVCenter
                        visible: editor.length === 0 && editor.preeditText.length === 0
                        text: root.hint
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        color: Theme.subtleText
                        elide: Text.ElideRight
                    }
                }
            }
            Loader {
                id: trailingLoader
                sourceComponent: root.trailing
            }
        }
        Text {
            objectName: root.editorKey.length > 0 ? root.editorKey + "-error" : ""
            visible: root.hasError
            topPadding: 4
            width: parent.width
            text: root.error
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: root.errorRed
            wrapMode: Text.Wrap
        }
    }

    Connections {
        target: root.controller
        function onTextChanged() {
            if (editor.text !== root.controller.text) editor.text = root.controller.text;
        }
    }
}
