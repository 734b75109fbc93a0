import QtQuick
import Mozhou.Design
import Mozhou.Account

// The card at the top of the page: avatar, name with the real-name badge, and the UID.
Rectangle {
    id: card
    objectName: "profile-top-card"

    required property ProfilePageController controller
    property bool compact: false
    signal badgePressed()

    readonly property real avatarSize: compact ? 56 : 72

    implicitHeight: compact ? Math.max(112, row.implicitHeight + 40) : 140
    radius: 12
    color: Theme.alpha(Theme.surface, 0.92)
    border.width: 1
    border.color: Theme.border

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: card.compact ? 16 : 28
        anchors.rightMargin: card.compact ? 16 : 28
        spacing: card.compact ? 14 : 20

        ProfileAvatar {
            anchors.verticalCenter: parent.verticalCenter
            url: card.controller.avatarUrl
            size: card.avatarSize
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - card.avatarSize - row.spacing
            spacing: 8

            Flow {
                width: parent.width
                spacing: 10

                Text {
                    objectName: "profile-top-card-name"
                    width: Math.min(implicitWidth, parent.width)
                    text: card.controller.nickname
                    font.family: Theme.fontFamily
                    font.pixelSize: card.compact ? 20 : 24
                    font.weight: Font.ExtraBold
                    color: Theme.text
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                RealNameBadge {
                    objectName: "profile-top-card-badge"
                    visible: card.controller.selectedTab === "info"
                    label: card.controller.badgeLabel
                    tone: card.controller.badgeTone
                    accessibleLabel: card.controller.badgeAccessibleLabel
                    onClicked: card.badgePressed()
                }
            }
            Text {
                objectName: "profile-top-card-uid"
                width: parent.width
                text: card.controller.uidText
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.textMuted
                elide: Text.ElideRight
            }
        }
    }
}
