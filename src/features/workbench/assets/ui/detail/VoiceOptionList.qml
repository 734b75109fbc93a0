import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// The voice options as a list: avatar, name and label; a tap passes the option's id on.
ListView {
    id: list
    AppVerticalWheel { flickable: list }

    signal chosen(string voiceId)

    objectName: "voice-option-list"
    clip: true
    spacing: 6
    delegate: AppPressable {
        id: row

        required property string voiceId
        required property string name
        required property string label
        required property string avatarUrl

        objectName: "voice-option-" + voiceId
        width: list.width
        height: 56
        radius: 10
        semanticLabel: name
        onClicked: list.chosen(row.voiceId)

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: row.hovered ? Theme.alpha(Theme.text, 0.06) : Theme.alpha(Theme.text, 0.03)
            border.width: 1
            border.color: Theme.border
        }
        Rectangle {
            id: avatar

            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: 18
            clip: true
            color: Theme.raisedSurface

            WorkbenchAssetImage {
                anchors.fill: parent
                visible: row.avatarUrl.trim().length > 0
                imageUrl: row.avatarUrl
                fit: "cover"
            }
            AppIcon {
                anchors.centerIn: parent
                visible: row.avatarUrl.trim().length === 0
                name: "record_voice"
                size: 18
                width: 18
                height: 18
                color: Theme.textMuted
            }
        }
        Column {
            anchors.left: avatar.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Text { text: row.name; color: Theme.text; font.family: Theme.fontFamily; font.pixelSize: 14; font.weight: 700 }
            Text {
                visible: row.label.length > 0
                text: row.label
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
        }
    }
}
