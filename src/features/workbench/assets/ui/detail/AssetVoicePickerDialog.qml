import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets

// The voice picker over a 64 % black scrim: the voice option list in a small frame; Escape or the scrim closes it.
FocusScope {
    id: route

    required property AssetVoicePicker picker

    objectName: "asset-voice-picker"
    focus: true
    z: 200
    Keys.onEscapePressed: route.picker.close()

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.64) }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onClicked: route.picker.close()
        onWheel: (wheel) => wheel.accepted = true
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(route.width - 32, 420)
        height: Math.min(route.height - 48, 520)
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        MouseArea { anchors.fill: parent }

        Text {
            id: heading

            x: 16
            y: 14
            text: "选择配音"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: 800
        }
        AppIconButton {
            objectName: "asset-voice-picker-close"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: heading.verticalCenter
            iconName: "close"
            tooltip: "关闭"
            size: 36
            onClicked: route.picker.close()
        }
        Text {
            visible: route.picker.voices.count === 0
            anchors.centerIn: parent
            text: "暂无可用音色"
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }
        VoiceOptionList {
            anchors.fill: parent
            anchors.topMargin: heading.y + heading.height + 14
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.bottomMargin: 16
            model: route.picker.voices
            focus: true
            onChosen: (voiceId) => route.picker.choose(voiceId)
        }
    }
}
