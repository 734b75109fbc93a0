import QtQuick
import QtQuick.Layouts
import Mozhou.Design

// One order: the package, a wrapping line of its facts, the amount and its two badges; details beside the amount
// from 720 wide, above it below that. Tap or Enter opens the detail.
Rectangle {
    id: card
    property var order
    signal opened()

    readonly property bool wide: width >= 720
    objectName: "profile-order-card-surface-" + order.id
    implicitHeight: layout.implicitHeight + 32
    height: implicitHeight
    radius: 12
    color: Theme.surface
    border.width: 1
    border.color: hover.hovered ? "#409EFF" : Theme.border
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: order.title + "，" + order.statusText
    Keys.onReturnPressed: card.opened()
    Keys.onEnterPressed: card.opened()
    Keys.onSpacePressed: card.opened()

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
                text: card.order.title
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
                    model: [card.order.orderNumber, card.order.payMethod, card.order.serialText,
                            card.order.createdText, card.order.paidText]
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
            AppBadge { label: card.order.statusText; tone: card.order.statusTone; size: "small" }
            AppBadge { label: card.order.invoiceText; tone: card.order.invoiceTone; size: "small" }
            Text {
                text: card.order.amountText
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.bold: true
                color: "#67C23A"
            }
        }
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: card.opened()
    }
    AppFocusRing {
        shown: card.activeFocus
        controlRadius: 12
    }
}
