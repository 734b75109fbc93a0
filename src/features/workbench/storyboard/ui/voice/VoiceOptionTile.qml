import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// One voice of the picker: the sample button with the avatar, then the name and the label (two lines each).
AppSelectableCard {
    id: tile

    property string voiceName: ""
    property string voiceLabel: ""
    property string avatar: ""
    property bool isSelected: false
    property bool isPlaying: false
    property real pulse: 0
    signal tapped()
    signal sampleTapped()

    selected: isSelected
    cardPadding: 12
    onClicked: tile.tapped()

    Row {
        height: 52
        spacing: 12
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        VoiceAvatarPlayButton {
            objectName: tile.objectName + "-sample"
            avatar: tile.avatar
            playing: tile.isPlaying
            pulse: tile.pulse
            onTapped: tile.sampleTapped()
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: tile.width - 2 * tile.cardPadding - 52 - 12
            spacing: 2
            Text {
                width: parent.width
                text: tile.voiceName
                textFormat: Text.PlainText
                maximumLineCount: 2
                elide: Text.ElideRight
                wrapMode: Text.Wrap
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                text: tile.voiceLabel
                textFormat: Text.PlainText
                maximumLineCount: 2
                elide: Text.ElideRight
                wrapMode: Text.Wrap
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
    }
}
