import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// A character's voice: its avatar and name; pressing it opens the voice picker.
AppPressable {
    id: chip

    property string voiceName: ""
    property string avatarUrl: ""

    semanticLabel: "选择素材配音"
    radius: 13
    implicitHeight: 26
    implicitWidth: row.implicitWidth + 14

    Rectangle {
        anchors.fill: parent
        radius: 13
        color: Theme.alpha(Theme.text, 0.06)
        border.width: 1
        border.color: Theme.border
    }

    Row {
        id: row

        x: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        Rectangle {
            width: 20
            height: 20
            radius: 10
            clip: true
            color: Theme.raisedSurface

            WorkbenchAssetImage {
                objectName: "asset-detail-voice-avatar-" + chip.avatarUrl.trim()
                anchors.fill: parent
                visible: chip.avatarUrl.trim().length > 0
                imageUrl: chip.avatarUrl
                fit: "cover"
            }
            AppIcon {
                anchors.centerIn: parent
                visible: chip.avatarUrl.trim().length === 0
                name: "record_voice"
                size: 12
                width: 12
                height: 12
                color: Theme.textMuted
            }
        }
        Text {
            objectName: "asset-detail-voice-name"
            anchors.verticalCenter: parent.verticalCenter
            text: chip.voiceName
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: 800
        }
    }
}
