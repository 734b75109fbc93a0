import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// The shot in the editor: its cover, its inline video over it when it has one, and on wide layouts the subtitle
// centred at 0.78 of the picture's height scale. 16:9 with rounded corners when compact, 9:16 square otherwise.
FocusScope {
    id: root

    property VoiceSubtitlePreviewModel preview: null
    property string subtitle: ""
    property bool showSubtitle: false
    property bool compact: false
    readonly property real ratio: compact ? 16 / 9 : 9 / 16

    objectName: "voice-subtitle-preview"

    Rectangle {
        id: box
        objectName: "voice-subtitle-preview-aspect-ratio"
        anchors.centerIn: parent
        width: Math.min(parent.width, parent.height * root.ratio)
        height: width / root.ratio
        radius: root.compact ? 16 : 0
        color: "#201D19"
        clip: true

        AppImage {
            objectName: "voice-subtitle-preview-image"
            anchors.fill: parent
            url: root.preview ? root.preview.coverUrl : ""
            fit: "cover"
            decodeWidth: Math.ceil(width * pixelRatio)
            decodeHeight: Math.ceil(height * pixelRatio)
        }

        VoiceSubtitleVideo {
            anchors.fill: parent
            visible: root.preview ? root.preview.hasVideo : false
            preview: root.preview
            cornerRadius: box.radius
            focus: true
        }

        Text {
            objectName: "voice-subtitle-preview-subtitle"
            visible: root.showSubtitle && !root.compact
            x: 18
            width: parent.width - 36
            // Alignment 0.78 on the -1..1 scale: the centre sits at 89 % of the height.
            y: (parent.height - height) * (1 + 0.78) / 2
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.subtitle
            color: "white"
            style: Text.Outline
            styleColor: Theme.alpha("black", 0.7)
            font.family: Theme.fontFamily
            font.pixelSize: 28
            font.weight: 900
        }
    }
}
