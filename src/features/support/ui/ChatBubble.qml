import QtQuick
import Mozhou.Design

// One message: the service's at the start with the agent avatar, the user's own at the end with the user's avatar;
// below it the time and, for the user's own, the read mark (or how its send stands, with "重试" once it failed).
Item {
    id: bubble
    required property bool mine
    required property string kind
    required property string text
    required property string imageUrl
    required property string duration
    required property string fileName
    required property string time
    required property string mark
    required property bool failed
    required property string clientMessageId
    property string avatarUrl: ""
    property real maxBubbleWidth: 240
    signal retryRequested(string clientMessageId)

    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 4

        Row {
            id: row
            layoutDirection: bubble.mine ? Qt.RightToLeft : Qt.LeftToRight
            width: parent.width
            spacing: 8

            Item {
                width: 32
                height: 32
                CurrentUserAvatar {
                    visible: bubble.mine
                    size: 32
                    borderWidth: 1
                    borderColor: Theme.gold
                    avatarUrl: bubble.avatarUrl
                }
                Rectangle {
                    visible: !bubble.mine
                    anchors.fill: parent
                    radius: 16
                    color: Theme.raisedSurface
                    AppIcon {
                        anchors.centerIn: parent
                        name: "support_agent"
                        size: 18
                        color: Theme.gold
                    }
                }
            }

            Item {
                objectName: "chat-bubble-surface"
                width: content.width + 28
                height: content.height + 20
                // Radius 18 except the lower corner on the sender's side (6).
                Rectangle {
                    anchors.fill: parent
                    radius: 18
                    color: bubble.mine ? Theme.gold : Theme.raisedSurface
                }
                Rectangle {
                    width: 18
                    height: 18
                    anchors.bottom: parent.bottom
                    x: bubble.mine ? parent.width - width : 0
                    radius: 6
                    color: bubble.mine ? Theme.gold : Theme.raisedSurface
                }

                Item {
                    id: content
                    objectName: "chat-bubble-content"
                    x: 14
                    y: 10
                    // Sized by the part the kind shows, not by every child: a bubble reused from another kind keeps
                    // a loader of that kind, inactive but still as large as what it held.
                    width: Math.min(bubble.maxBubbleWidth - 28,
                                    bubble.kind === "text" ? textPart.width
                                        : bubble.kind === "image" ? imagePart.width : filePart.width)
                    height: bubble.kind === "text" ? textPart.height
                        : bubble.kind === "image" ? imagePart.height : filePart.height

                    TextEdit {
                        id: textPart
                        visible: bubble.kind === "text"
                        width: Math.min(bubble.maxBubbleWidth - 28, implicitWidth)
                        text: bubble.text
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        color: bubble.mine ? Theme.ink : Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                    }
                    // Built only for the kinds that show them: a text bubble (the usual one) carries neither.
                    Loader {
                        id: imagePart
                        active: bubble.kind === "image"
                        visible: active
                        sourceComponent: AppImage {
                            id: picture
                            width: 200
                            height: 200
                            url: bubble.imageUrl
                            fit: "cover"
                            decodeWidth: Math.ceil(width * pixelRatio)
                            decodeHeight: Math.ceil(height * pixelRatio)
                            AppSpinner {
                                anchors.centerIn: parent
                                width: 24
                                height: 24
                                visible: picture.status === Image.Loading
                            }
                            AppIcon {
                                anchors.centerIn: parent
                                visible: picture.status === Image.Error
                                name: "image_not_supported"
                                size: 48
                                color: Theme.textMuted
                            }
                        }
                    }
                    Loader {
                        id: filePart
                        active: bubble.kind === "voice" || bubble.kind === "file"
                        visible: active
                        sourceComponent: Row {
                            spacing: 6
                            AppIcon {
                                name: bubble.kind === "voice" ? "record_voice" : "description_outlined"
                                size: 18
                                color: bubble.mine ? Theme.ink : Theme.text
                            }
                            // Service text (a file name) is never markup: no links, no images fetched.
                            Text {
                                objectName: "chat-bubble-file-name"
                                width: Math.min(implicitWidth, bubble.maxBubbleWidth - 60)
                                text: bubble.kind === "voice" ? bubble.duration : bubble.fileName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: bubble.mine ? Theme.ink : Theme.text
                                font.family: Theme.fontFamily
                                font.pixelSize: 14
                            }
                        }
                    }
                }
            }
        }

        Row {
            objectName: "chat-bubble-meta"
            visible: bubble.time.length > 0 || bubble.mine
            layoutDirection: bubble.mine ? Qt.RightToLeft : Qt.LeftToRight
            width: parent.width
            leftPadding: bubble.mine ? 0 : 40
            rightPadding: bubble.mine ? 40 : 0
            spacing: 6
            Text {
                visible: bubble.time.length > 0
                text: bubble.time
                textFormat: Text.PlainText
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 11
            }
            Text {
                objectName: "chat-bubble-mark"
                visible: bubble.mine
                text: bubble.mark
                textFormat: Text.PlainText
                color: bubble.mark === "已读" ? Theme.textMuted
                       : bubble.failed ? Theme.danger : Theme.statusWarning
                font.family: Theme.fontFamily
                font.pixelSize: 11
            }
            Loader {
                active: bubble.failed
                visible: active
                sourceComponent: AppButton {
                    objectName: "chat-bubble-retry"
                    label: "重试"
                    variant: "text"
                    size: "small"
                    onClicked: bubble.retryRequested(bubble.clientMessageId)
                }
            }
        }
    }
}
