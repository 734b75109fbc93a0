import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Storyboard

// The preview's video: "视频加载失败" after a failed load, a spinner until the controller is ready, else the video
// at its aspect ratio with the play / pause button at its bottom right. Space plays and pauses it when focused.
FocusScope {
    id: root

    property VoiceSubtitlePreviewModel preview: null
    // The preview box's corners (a clip does not round them).
    property real cornerRadius: 0
    readonly property string status: preview ? preview.status : "none"

    objectName: "voice-subtitle-preview-video"
    activeFocusOnTab: true
    Keys.onSpacePressed: (event) => {
        if (root.preview)
            root.preview.togglePlayback()
        event.accepted = true
    }

    Text {
        objectName: "voice-subtitle-video-error"
        anchors.centerIn: parent
        visible: root.status === "error"
        text: "视频加载失败"
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 14
        font.weight: Font.Bold
    }

    AppLoadingIndicator {
        objectName: "voice-subtitle-video-loading"
        anchors.centerIn: parent
        visible: root.status === "loading"
        size: 40
    }

    Rectangle {
        anchors.fill: parent
        visible: root.status === "ready"
        color: "black"
        radius: root.cornerRadius

        Item {
            id: frame
            readonly property real ratio: root.preview && root.preview.aspectRatio > 0 ? root.preview.aspectRatio : 1
            anchors.centerIn: parent
            width: Math.min(parent.width, parent.height * ratio)
            height: width / ratio
            VideoView {
                objectName: "voice-subtitle-video-surface"
                anchors.fill: parent
                controller: root.preview ? root.preview.controller : null
                aspectRatio: frame.ratio
            }
        }

        Rectangle {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
            width: 44
            height: 44
            radius: 22
            color: Theme.alpha("black", 0.6)
            AppIconButton {
                objectName: "voice-subtitle-video-toggle"
                anchors.centerIn: parent
                size: 44
                color: "white"
                iconName: root.preview ? root.preview.playIcon : "play_arrow"
                tooltip: root.preview ? root.preview.playTooltip : "播放"
                onClicked: {
                    root.forceActiveFocus()
                    root.preview.togglePlayback()
                }
            }
        }
    }

    // Drawn inside the edge: the player sits in clipped frames.
    AppFocusRing {
        objectName: root.objectName + "-focus-ring"
        shown: root.activeFocus && root.Window.activeFocusItem === root
        outset: -2
        controlRadius: 6
    }
}
