import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// The editor below 600 px: the header with the shot, the scrolling preview, lines and note, and the bottom bar with
// "历史" and the regeneration button.
FocusScope {
    id: layout

    property VoiceSubtitleEditorModel editor: null

    objectName: "voice-subtitle-mobile-layout"

    Item {
        id: header
        objectName: "voice-subtitle-mobile-header"
        width: parent.width
        height: 78
        Column {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: close.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                text: "配音与字幕"
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 17
                font.weight: Font.Bold
            }
            Text {
                objectName: "voice-subtitle-mobile-shot"
                width: parent.width
                text: layout.editor ? layout.editor.shotLabel : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
        }
        AppIconButton {
            id: close
            objectName: "voice-subtitle-mobile-close"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "close"
            tooltip: "关闭"
            size: 28
            onClicked: layout.editor.close()
        }
    }
    Rectangle {
        id: divider
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: Theme.border
    }

    Flickable {
        id: scroller
        AppVerticalWheel { flickable: scroller }
        anchors.top: divider.bottom
        anchors.bottom: bottomBar.top
        width: parent.width
        contentWidth: width
        contentHeight: column.height + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: 16
            y: 16
            width: scroller.width - 32
            spacing: 16

            VoiceSubtitlePreview {
                objectName: "voice-subtitle-mobile-preview"
                width: parent.width
                height: width * 9 / 16
                preview: layout.editor ? layout.editor.preview : null
                subtitle: layout.editor ? layout.editor.subtitleText : ""
                showSubtitle: false
                compact: true
                focus: true
            }
            DialogueLinesPanel {
                width: parent.width
                editor: layout.editor
                narrow: true
            }
            Text {
                objectName: "voice-subtitle-error"
                width: parent.width
                visible: text.length > 0
                text: layout.editor ? layout.editor.errorText : ""
                color: Theme.danger
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            Rectangle {
                objectName: "voice-subtitle-mobile-note"
                visible: layout.editor ? layout.editor.hasRows : false
                width: parent.width
                height: note.implicitHeight + 20
                radius: 8
                color: Theme.raisedSurface
                Text {
                    id: note
                    x: 12
                    width: parent.width - 24
                    anchors.verticalCenter: parent.verticalCenter
                    text: "字幕将跟随台词自动对齐，导出前仍可继续修改。"
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    Row {
        id: bottomBar
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        x: 16
        width: parent.width - 32
        height: 44
        spacing: 12
        AppButton {
            objectName: "voice-subtitle-mobile-history"
            width: 86
            height: 44
            label: "历史"
            variant: "outline"
            size: "medium"
            onClicked: layout.editor.openHistory()
        }
        VoiceSubtitleRegenerateButton {
            width: parent.width - 86 - parent.spacing
            height: 44
            editor: layout.editor
        }
    }

    T.Popup {
        id: historySheet
        objectName: "voice-subtitle-history-sheet"
        parent: T.Overlay.overlay
        visible: layout.editor ? layout.editor.historySheetOpen : false
        modal: true
        dim: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        onClosed: if (layout.editor) layout.editor.closeHistory()
        x: 0
        y: parent ? parent.height - height : 0
        width: parent ? parent.width : 0
        height: 220
        padding: 20
        T.Overlay.modal: Rectangle { color: Theme.alpha("black", 0.54) }
        background: Rectangle { color: Theme.surface; radius: 16 }
        contentItem: Item {
            Text {
                text: "历史记录"
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            Text {
                anchors.centerIn: parent
                text: "暂无历史记录"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
        }
    }
}
