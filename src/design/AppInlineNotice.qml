import QtQuick
import Mozhou.Design

// A full-width tinted strip that states a problem or a result, with an optional action such as "重试".
Rectangle {
    id: notice

    property string message
    property string tone: "info"
    property string size: "regular"
    property string actionLabel: ""
    property bool hasAction: false
    signal action()

    readonly property var look: NoticeStyle.notice(tone, size)
    readonly property bool showsAction: NoticeStyle.showsAction(actionLabel, hasAction)

    implicitWidth: parent ? parent.width : 320
    implicitHeight: Math.max(row.implicitHeight, look.iconSize) + 2 * look.paddingVertical
    radius: 8
    color: Theme.alpha(look.color, 0.12)
    border.width: 1
    border.color: Theme.alpha(look.color, 0.32)

    Accessible.role: Accessible.StaticText
    Accessible.name: message

    Row {
        id: row
        x: notice.look.paddingHorizontal
        width: notice.width - 2 * notice.look.paddingHorizontal
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        AppIcon {
            id: icon
            objectName: "app-inline-notice-icon"
            name: notice.look.icon
            size: notice.look.iconSize
            color: notice.look.color
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { width: notice.look.gap; height: 1 }
        Text {
            objectName: "app-inline-notice-message"
            width: row.width - icon.width - notice.look.gap - (button.visible ? button.width + 8 : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: notice.message
            font.family: Theme.fontFamily
            font.pixelSize: notice.look.messageSize
            font.weight: Font.Bold
            // A multiple of the font size (the proportional mode leaves the glyphs high beside the icon).
            lineHeightMode: Text.FixedHeight
            lineHeight: Math.round(font.pixelSize * 1.5)
            color: Theme.text
            wrapMode: Text.Wrap
        }
        Item { width: button.visible ? 8 : 0; height: 1 }
        AppButton {
            id: button
            objectName: "app-inline-notice-action"
            visible: notice.showsAction
            anchors.verticalCenter: parent.verticalCenter
            label: notice.actionLabel
            variant: "text"
            size: "small"
            onClicked: notice.action()
        }
    }
}
