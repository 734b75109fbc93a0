import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Preview

// The stage: the surface, a tap layer over it that plays and pauses, and at the bottom right the volume button
// with its panel. A Tab stop of its own (Enter toggles playback); Escape closes an open volume panel.
T.Control {
    id: stage

    required property PreviewClipPlayerModel model

    objectName: "preview-player-stage"
    clip: true
    padding: 0
    focusPolicy: Qt.TabFocus

    Accessible.role: Accessible.Button
    Accessible.name: stage.model.playing ? "暂停" : "播放"

    Keys.onReturnPressed: stage.model.toggle()
    Keys.onEnterPressed: stage.model.toggle()
    Keys.onEscapePressed: (event) => {
        event.accepted = stage.model.volumeSliderShown
        stage.model.closeVolumeSlider()
    }

    PreviewPlayerSurface {
        anchors.fill: parent
        model: stage.model
    }

    MouseArea {
        objectName: "preview-player-hit-layer"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        // The page's shortcut region keeps the focus a press gives it, so Space goes on toggling.
        onClicked: stage.model.toggle()
    }

    Row {
        objectName: "preview-player-volume-row"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 10
        anchors.bottomMargin: 10
        spacing: 6

        PreviewVolumePanel {
            anchors.verticalCenter: parent.verticalCenter
            visible: stage.model.volumeSliderShown
            model: stage.model
        }

        AppIconButton {
            id: volumeButton
            objectName: "preview-player-volume-button"
            anchors.verticalCenter: parent.verticalCenter
            size: 36
            iconSize: 18
            iconName: stage.model.volumeIcon
            tooltip: "调节音量"
            color: "white"
            // Tab reaches it; a click leaves the keyboard with the page, whose Space plays and pauses.
            focusPolicy: Qt.TabFocus
            onClicked: stage.model.toggleVolumeSlider()
        }
    }

    // Drawn inside the edge: the stage sits in a clipped card.
    AppFocusRing {
        objectName: "preview-player-stage-focus-ring"
        shown: stage.visualFocus
        outset: -2
        controlRadius: 6
    }
}
