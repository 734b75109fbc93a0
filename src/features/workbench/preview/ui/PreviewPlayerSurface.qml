import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Preview
import Mozhou.Workbench.Widgets

// The picture layer on black: the video at its aspect ratio, the no-video or load-failure texts, or a spinner while
// the clip loads; over the video or the no-video text the caption and the fading play indicator; the clip counter
// always. Nothing here takes a pointer.
Rectangle {
    id: surface

    required property PreviewClipPlayerModel model
    readonly property string shownCase: surface.model.surfaceCase

    objectName: "preview-player-surface"
    color: "black"
    // Inside the card's rounded border (a clip is rectangular).
    radius: 7

    VideoView {
        objectName: "preview-player-video"
        anchors.fill: parent
        visible: surface.shownCase === "video"
        controller: visible ? surface.model.controller : null
        aspectRatio: surface.model.aspectRatio
    }

    Column {
        objectName: "preview-player-no-video"
        anchors.centerIn: parent
        visible: surface.shownCase === "noVideo"
        spacing: 10

        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "movie"
            size: 40
            width: 40
            height: 40
            color: Qt.rgba(1, 1, 1, 0.72)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "当前分镜暂无视频"
            color: Qt.rgba(1, 1, 1, 0.72)
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
    }

    Column {
        objectName: "preview-player-load-failed"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 320)
        visible: surface.shownCase === "failed"
        spacing: 8

        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "error_outline"
            size: 40
            width: 40
            height: 40
            color: Theme.statusError
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "视频加载失败"
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "请检查视频链接或网络权限"
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }
    }

    AppSpinner {
        objectName: "preview-player-loading"
        anchors.centerIn: parent
        width: 32
        height: 32
        visible: surface.shownCase === "loading"
        color: Qt.rgba(1, 1, 1, 0.5)
    }

    Rectangle {
        objectName: "preview-player-caption"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 60
        width: Math.min(captionText.implicitWidth + 16, parent.width - 32)
        height: captionText.implicitHeight + 8
        radius: 4
        color: Qt.rgba(0, 0, 0, 0.54)
        visible: surface.model.overlayShown && surface.model.caption.length > 0

        Text {
            id: captionText
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            text: surface.model.caption
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
    }

    Rectangle {
        objectName: "preview-player-play-indicator"
        anchors.centerIn: parent
        width: 64
        height: 64
        radius: 32
        color: Qt.rgba(0, 0, 0, 0.54)
        visible: surface.model.overlayShown
        opacity: surface.model.playing ? 0 : 0.6
        Behavior on opacity {
            NumberAnimation {
                duration: 200
                easing.type: Easing.OutCubic
            }
        }

        AppIcon {
            anchors.centerIn: parent
            name: surface.model.playing ? "pause" : "play_arrow"
            size: 32
            width: 32
            height: 32
            color: "white"
        }
    }

    Rectangle {
        objectName: "preview-player-counter"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 8
        anchors.topMargin: 8
        width: counterText.implicitWidth + 12
        height: counterText.implicitHeight + 6
        radius: 4
        color: Qt.rgba(0, 0, 0, 0.54)

        Text {
            id: counterText
            anchors.centerIn: parent
            text: surface.model.counterText
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }
    }
}
