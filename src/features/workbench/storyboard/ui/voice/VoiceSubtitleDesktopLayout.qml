import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// The editor's desktop layout: the back bar, then the line column (435), the preview and the history column (170).
FocusScope {
    id: layout

    property VoiceSubtitleEditorModel editor: null

    objectName: "voice-subtitle-desktop-layout"

    Item {
        id: topBar
        width: parent.width
        height: 84
        AppButton {
            objectName: "voice-subtitle-back"
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            label: "返回"
            iconName: "arrow_back"
            variant: "secondary"
            size: "medium"
            onClicked: layout.editor.close()
        }
    }

    Row {
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: parent.width

        Column {
            id: lineColumn
            width: 435
            height: parent.height
            spacing: 8

            Text {
                width: parent.width
                height: 46
                leftPadding: 33
                verticalAlignment: Text.AlignVCenter
                text: "配音与字幕预览"
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            DialogueLinesPanel {
                width: parent.width
                height: Math.max(148, parent.height - 46 - (errorLine.visible ? errorLine.height + 8 : 0)
                                      - regenerate.height - 2 * 8)
                editor: layout.editor
                narrow: false
            }
            Text {
                id: errorLine
                objectName: "voice-subtitle-error"
                x: 33
                width: parent.width - 49
                visible: text.length > 0
                text: layout.editor ? layout.editor.errorText : ""
                color: Theme.danger
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            VoiceSubtitleRegenerateButton {
                id: regenerate
                x: 33
                width: parent.width - 49
                editor: layout.editor
            }
        }

        VoiceSubtitlePreview {
            width: parent.width - lineColumn.width - history.width
            height: parent.height
            preview: layout.editor ? layout.editor.preview : null
            subtitle: layout.editor ? layout.editor.subtitleText : ""
            showSubtitle: layout.editor ? layout.editor.showsSubtitle : false
            compact: false
            focus: true
        }

        Column {
            id: history
            objectName: "voice-subtitle-history"
            width: 170
            spacing: 12
            leftPadding: 24
            Text {
                text: "历史记录"
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
            }
            Repeater {
                model: layout.editor ? layout.editor.historyThumbnails : []
                // The first is the shown version; an earlier one is offered for restoring.
                delegate: AppPressable {
                    id: thumbnail
                    required property string modelData
                    required property int index
                    objectName: "voice-subtitle-history-thumbnail-" + index
                    width: 82
                    height: 76
                    radius: 6
                    hasAction: index > 0
                    semanticLabel: index > 0 ? "恢复历史版本 " + index : "当前版本"
                    onClicked: if (layout.editor) layout.editor.restoreVersion(index)
                    Rectangle {
                        width: 82
                        height: 76
                        radius: 6
                        color: Theme.ink
                        clip: true
                        AppImage {
                            anchors.fill: parent
                            url: thumbnail.modelData
                            fit: "cover"
                            decodeWidth: Math.ceil(width * pixelRatio)
                            decodeHeight: Math.ceil(height * pixelRatio)
                        }
                    }
                    AppFocusRing {
                        shown: thumbnail.visualFocus
                        controlRadius: 6
                    }
                }
            }
        }
    }
}
