import QtQuick
import Mozhou.Design

// The sample button of a voice: while its sample plays a pulsing ring (42 + 10 p, opacity 0.24 (1 - p)) and an
// equaliser over the avatar, else a play mark. Its taps never select the card.
Item {
    id: button

    property string avatar: ""
    property bool playing: false
    property real pulse: 0
    signal tapped()

    width: 52
    height: 52

    Rectangle {
        objectName: "voice-avatar-halo"
        visible: button.playing
        anchors.centerIn: parent
        width: 42 + 10 * button.pulse
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Theme.gold
        opacity: 0.24 * (1 - button.pulse)
    }

    Rectangle {
        id: avatarFrame
        anchors.centerIn: parent
        width: 44
        height: 44
        radius: 22
        color: Theme.raisedSurface
        clip: true
        AppImage {
            anchors.fill: parent
            url: button.avatar
            fit: "cover"
            decodeWidth: 88
            decodeHeight: 88
        }
        Rectangle {
            objectName: "voice-avatar-equaliser"
            anchors.fill: parent
            radius: 22
            color: Theme.alpha("black", 0.32)
            opacity: button.playing ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 160 } }
            Row {
                anchors.centerIn: parent
                spacing: 3
                Repeater {
                    model: [10, 16, 12]
                    delegate: Rectangle {
                        required property int modelData
                        anchors.verticalCenter: parent.verticalCenter
                        width: 3
                        height: modelData
                        radius: 1.5
                        color: "white"
                    }
                }
            }
        }
        Rectangle {
            objectName: "voice-avatar-play"
            visible: !button.playing
            anchors.fill: parent
            radius: 22
            color: Theme.alpha("black", 0.18)
            AppIcon {
                anchors.centerIn: parent
                name: "play_arrow"
                size: 20
                width: 20
                height: 20
                color: "white"
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.tapped()
    }
}
