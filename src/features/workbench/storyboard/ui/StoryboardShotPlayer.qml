import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Storyboard

// The shot player: a spinner while loading, "视频加载失败" when the load failed, else the video fitted at its
// aspect ratio with a tap-to-toggle layer and a control bar. Space plays and pauses it when focused.
FocusScope {
    id: root
    objectName: "storyboard-shot-player"
    property StoryboardShotPlayerModel player: null
    readonly property string status: player ? player.status : "loading"

    activeFocusOnTab: true
    Keys.onSpacePressed: (event) => {
        if (root.player)
            root.player.togglePlayback()
        event.accepted = true
    }

    AppErrorState {
        objectName: "storyboard-video-error"
        anchors.centerIn: parent
        visible: root.status === "error"
        message: root.player ? root.player.errorMessage : ""
    }

    AppLoadingIndicator {
        objectName: "storyboard-video-loading"
        anchors.centerIn: parent
        visible: root.status === "loading"
        size: 40
    }

    Item {
        id: stage
        anchors.fill: parent
        visible: root.status === "ready"

        Item {
            id: box
            readonly property real ratio: root.player && root.player.aspectRatio > 0 ? root.player.aspectRatio : 1
            anchors.centerIn: parent
            width: Math.min(parent.width, parent.height * ratio)
            height: width / ratio

            VideoView {
                objectName: "storyboard-video-surface"
                anchors.fill: parent
                controller: root.player ? root.player.controller : null
                aspectRatio: box.ratio
            }

            MouseArea {
                objectName: "storyboard-video-hit-layer"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    root.forceActiveFocus()
                    root.player.togglePlayback()
                }
            }
        }

        Rectangle {
            objectName: "storyboard-video-controls"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
            height: 40
            radius: 6
            color: Qt.rgba(0, 0, 0, 0.54)

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 8

                AppIconButton {
                    objectName: "storyboard-video-play"
                    iconName: root.player ? root.player.playIcon : "play_arrow"
                    tooltip: root.player ? root.player.playTooltip : ""
                    color: "white"
                    onClicked: root.player.togglePlayback()
                }

                Slider {
                    objectName: "storyboard-video-slider"
                    Layout.fillWidth: true
                    from: 0
                    to: root.player ? root.player.sliderMaximum : 1
                    value: root.player ? root.player.positionMs : 0
                    onMoved: root.player.seek(value)
                }

                Text {
                    objectName: "storyboard-video-time"
                    text: root.player ? root.player.timeText : ""
                    color: "white"
                    font.pixelSize: 12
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
