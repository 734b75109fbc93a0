import QtQuick
import QtQuick.Layouts
import Mozhou.Design

// One order: the package, a wrapping line of its facts, the amount and its two badges; details beside the amount
// from 720 wide, above it below that. Tap or Enter opens the detail. A row of the orders list (its roles).
AppPressable {
    id: card
    required property var orderId
    required property string orderNumber
    required property string title
    required property string payMethod
    required property string serialText
    required property string createdText
    required property string paidText
    required property string amountText
    required property string statusText
    required property string statusTone
    required property string invoiceText
    required property string invoiceTone
    signal opened()

    readonly property bool wide: width >= 720
    objectName: "profile-order-card-surface-" + orderId
    implicitHeight: layout.implicitHeight + 32
    height: implicitHeight
    radius: 12
    semanticLabel: title + "，" + statusText
    onClicked: card.opened()

    // The surface under the content; the pressable's own highlight and focus ring lie around it.
    Rectangle {
        width: card.width
        height: card.height
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: card.hovered ? Theme.accentBlue : Theme.border

        // The inside short of the rounded ends, flat, so that the panel behind it is not drawn again (see the
        // panel's own).
        Rectangle {
            x: 1
            y: parent.radius
            width: parent.width - 2
            height: Math.max(0, parent.height - 2 * parent.radius)
            color: parent.color
        }
    }

    GridLayout {
        id: layout
        x: 16
        y: 16
        width: parent.width - 32
        columns: card.wide ? 2 : 1
        columnSpacing: 16
        rowSpacing: 10

        Column {
            Layout.fillWidth: true
            spacing: 6
            Text {
                width: parent.width
                text: card.title
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.bold: true
                color: Theme.text
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            Flow {
                width: parent.width
                spacing: 12
                Repeater {
                    model: [card.orderNumber, card.payMethod, card.serialText,
                            card.createdText, card.paidText]
                    delegate: Text {
                        required property string modelData
                        text: modelData
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        color: Theme.textMuted
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
        Flow {
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            Layout.preferredWidth: card.width < 240 ? layout.width : implicitWidth
            layoutDirection: Qt.RightToLeft
            spacing: 8
            AppBadge { label: card.statusText; tone: card.statusTone; size: "small" }
            AppBadge { label: card.invoiceText; tone: card.invoiceTone; size: "small" }
            Text {
                text: card.amountText
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.bold: true
                color: Theme.badgeSuccess
            }
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
