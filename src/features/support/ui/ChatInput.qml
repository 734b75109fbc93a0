import QtQuick
import QtQuick.Controls.Basic as B
import Mozhou.Design

// The text field (one to four lines) and the send button. Enter sends, Shift+Enter starts a new line, Enter while
// an input method composes only confirms the composition. The field keeps the focus after a send.
Item {
    id: input
    property bool enabled: true
    property bool isSending: false
    property string hint: "输入消息..."
    // Hands the text over; true when it was taken (the field then empties).
    property var onSend: function(text) { return false }
    readonly property bool hasText: field.text.trim().length > 0
    readonly property bool canSend: hasText && enabled && !isSending
    property alias field: field

    implicitHeight: Math.max(48, frame.height) + 16

    function submit() {
        if (input.isSending || !input.hasText)
            return
        if (input.onSend(field.text.trim())) {
            field.clear()
            field.forceActiveFocus()
        }
    }

    Rectangle {
        id: frame
        anchors.left: parent.left
        anchors.right: sendButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 12
        height: Math.min(4, Math.max(1, field.lineCount)) * 22 + 20
        radius: 24
        color: Theme.inputFill
        border.width: field.activeFocus ? 1 : 0
        border.color: Theme.gold

        B.ScrollView {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            B.TextArea {
                id: field
                objectName: "chat-input-field"
                enabled: input.enabled
                placeholderText: input.hint
                placeholderTextColor: Theme.textMuted
                wrapMode: TextEdit.Wrap
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 15
                background: null
                padding: 0
                activeFocusOnTab: true
                Keys.onPressed: function(event) {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !field.inputMethodComposing
                            && !(event.modifiers & Qt.ShiftModifier)) {
                        event.accepted = true
                        input.submit()
                    }
                }
            }
        }
    }

    AppIconButton {
        id: sendButton
        objectName: "chat-input-send"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        iconName: "arrow_upward"
        tooltip: "发送消息"
        enabled: input.canSend
        opacity: input.canSend ? 1 : 0.4
        color: input.canSend ? Theme.gold : Theme.textMuted
        Behavior on opacity { NumberAnimation { duration: 200 } }
        onClicked: input.submit()
    }
}
