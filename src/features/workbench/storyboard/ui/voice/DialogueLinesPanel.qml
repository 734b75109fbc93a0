import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// The shot's dialogue lines: a loading box, the failure box, the empty box, or one row per line with its voice,
// its emotion and its editable text. Wide: a scrolling list inset 33 / 16; narrow: it grows inside the page.
Item {
    id: panel

    property VoiceSubtitleEditorModel editor: null
    property bool narrow: false
    readonly property string state_: editor ? editor.dataState : "loading"
    readonly property bool listed: state_ === "loaded" && editor && editor.hasRows
    readonly property real inset: narrow ? 0 : 33
    readonly property real endInset: narrow ? 0 : 16

    objectName: "dialogue-lines-panel"
    implicitHeight: listed ? lines.contentHeight : 148

    Item {
        objectName: "dialogue-lines-loading"
        visible: panel.state_ === "loading"
        x: panel.inset
        width: parent.width - panel.inset - panel.endInset
        height: 148
        AppLoadingIndicator { anchors.centerIn: parent; size: 40 }
    }

    Rectangle {
        objectName: panel.state_ === "failed" ? "dialogue-lines-error" : "dialogue-lines-empty"
        visible: panel.state_ === "failed" || (panel.state_ === "loaded" && !panel.listed)
        x: panel.inset
        width: parent.width - panel.inset - panel.endInset
        height: 148
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: Theme.border
        Text {
            anchors.centerIn: parent
            text: panel.state_ === "failed" ? "台词解析加载失败" : "暂无配音与字幕数据"
            color: panel.state_ === "failed" ? Theme.text : Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Bold
        }
    }

    ListView {
        id: lines
        objectName: "dialogue-lines-list"
        AppVerticalWheel { flickable: lines }
        visible: panel.listed
        x: panel.inset
        width: parent.width - panel.inset - panel.endInset
        height: panel.narrow ? contentHeight : parent.height
        interactive: !panel.narrow
        clip: !panel.narrow
        spacing: 10
        boundsBehavior: Flickable.StopAtBounds
        model: panel.editor ? panel.editor.rows : null
        delegate: Rectangle {
            id: row
            required property string key
            required property int index
            required property string lineText
            required property string voiceName
            required property string emotionName
            objectName: key
            width: lines.width
            height: rowColumn.implicitHeight + 20
            radius: 10
            color: Theme.raisedSurface
            border.width: 1
            border.color: Theme.border
            Column {
                id: rowColumn
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 8
                Row {
                    spacing: 8
                    AppButton {
                        objectName: row.key + "-voice"
                        label: row.voiceName.length > 0 ? row.voiceName : "选择音色"
                        iconName: "record_voice"
                        variant: "outline"
                        size: "small"
                        onClicked: panel.editor.pickVoice(row.index)
                    }
                    AppButton {
                        objectName: row.key + "-emotion"
                        label: row.emotionName
                        iconName: "psychology"
                        variant: "outline"
                        size: "small"
                        onClicked: panel.editor.pickEmotion(row.index)
                    }
                }
                Rectangle {
                    width: parent.width
                    height: Math.max(36, edit.implicitHeight + 16)
                    radius: 6
                    color: Theme.inputFill
                    border.width: 1
                    border.color: edit.activeFocus ? Theme.gold : Theme.outline
                    TextEdit {
                        id: edit
                        objectName: row.key + "-text"
                        x: 8
                        y: 8
                        width: parent.width - 16
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        color: Theme.text
                        selectionColor: Theme.gold
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        activeFocusOnTab: true
                        Component.onCompleted: text = row.lineText
                        onTextChanged: if (activeFocus) panel.editor.setLineText(row.index, text)
                    }
                }
            }
        }
    }
}
