import QtQuick
import Mozhou.Design

// One row of a shot card: the label in an 82 px column, then the value (or "待补充" when blank), or an editor
// while the card is in inline edit and the row may be edited.
Item {
    id: row

    // The row of the card's field list.
    required property string label
    required property string value
    required property bool blank
    required property bool editable
    required property string elementKey
    required property int minLines
    required property int maxLines

    signal edited(string text)

    implicitHeight: Math.max(labelText.implicitHeight, editable ? editorLoader.implicitHeight : valueText.implicitHeight)

    Text {
        id: labelText
        width: 82
        text: row.label
        color: Theme.textMuted
        font.pixelSize: 13
        topPadding: row.editable ? 8 : 0
    }
    Text {
        id: valueText
        visible: !row.editable
        anchors.left: labelText.right
        anchors.right: parent.right
        text: row.blank ? "待补充" : row.value
        color: row.blank ? Theme.textMuted : "#F4F0E6"
        font.pixelSize: 13
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
    Loader {
        id: editorLoader
        active: row.editable
        anchors.left: labelText.right
        anchors.right: parent.right
        sourceComponent: AppTextInput {
            objectName: row.elementKey
            initialText: row.value
            hint: "请输入" + row.label
            size: "small"
            minLines: row.minLines
            maxLines: row.maxLines
            textInputAction: "newline"
            inputMethodHints: Qt.ImhMultiLine
            onEdited: (text) => row.edited(text)
        }
    }
}
