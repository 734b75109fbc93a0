import QtQuick
import Mozhou.Design

// The card of one toast: accent bar, tone icon, message (at most 2 lines) and a close button.
Item {
    id: card

    property string message
    property string iconName
    property color accent: Theme.primary
    property real maxWidth: 420
    signal closeRequested()

    implicitWidth: Math.min(maxWidth, row.implicitWidth + 32)
    implicitHeight: row.implicitHeight + 24

    BoxShadow {
        target: box
        color: Theme.alpha("black", 0.34)
        offsetY: 12
        blurRadius: 26
        radius: 12
    }

    Rectangle {
        id: box
        objectName: "app-toast-card"
        anchors.fill: parent
        color: Theme.alpha(Theme.surfaceContainerHighest, 0.96)
        border.color: Theme.border
        border.width: 1
        radius: 12

        Row {
            id: row
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32
            spacing: 0

            Rectangle {
                width: 3
                height: 24
                radius: 2
                color: card.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Item { width: 8; height: 1 }
            AppIcon {
                objectName: "app-toast-icon"
                name: card.iconName
                size: 20
                color: card.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Item { width: 12; height: 1 }
            Text {
                id: label
                objectName: "app-toast-message"
                anchors.verticalCenter: parent.verticalCenter
                // Never wider than what is left beside the icon and the close button.
                width: Math.min(implicitWidth, card.maxWidth - 32 - 3 - 8 - 20 - 12 - 4 - 28)
                text: card.message
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
                // Line heights are multiples of the font size; the proportional mode would scale the CJK font's
                // already tall natural line and push the glyphs to the top of the box.
                lineHeightMode: Text.FixedHeight
                lineHeight: Math.round(font.pixelSize * 1.3)
                color: Theme.onSurface
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Item { width: 4; height: 1 }
            AppIconButton {
                objectName: "app-toast-close"
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                tooltip: "关闭"
                variant: "compact"
                iconSize: 18
                color: Theme.textMuted
                onClicked: card.closeRequested()
            }
        }
    }
}
