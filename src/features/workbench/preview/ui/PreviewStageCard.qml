import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Preview

// The card of the preview's video: a thin border, corners of 8, clipped; the clip player fills it. Without a
// current clip it shows the placeholder "请选择视频片段" instead of the stage.
Rectangle {
    id: card

    required property PreviewClipPlayerModel model

    objectName: "preview-stage-card"
    color: "black"
    radius: 8
    border.width: 1
    border.color: Theme.border
    clip: true

    // A page over the stage hides it; the player pauses then.
    Binding {
        target: card.model
        property: "shown"
        value: card.visible
    }

    PreviewPlayerStage {
        anchors.fill: parent
        anchors.margins: card.border.width
        visible: card.model.hasSelection
        model: card.model
    }

    Column {
        objectName: "preview-player-placeholder"
        anchors.centerIn: parent
        visible: !card.model.hasSelection
        spacing: 12

        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "movie"
            size: 64
            width: 64
            height: 64
            color: Qt.rgba(1, 1, 1, 0.5)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "请选择视频片段"
            color: Qt.rgba(1, 1, 1, 0.72)
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
    }
}
