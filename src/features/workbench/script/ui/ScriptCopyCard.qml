import QtQuick
import Mozhou.Design

// One card of the copy history: a copy, or a regeneration request with its status. A tap selects its copy (when it
// has one that is not selected); "复刻" replicates it.
AppPressable {
    id: card

    required property string elementKey
    required property var copyId
    required property bool selected
    required property bool canSelect
    required property bool canReplicate
    required property bool replicateEnabled
    required property string replicateKey
    required property string title
    required property string timeText
    required property string actionLabel
    required property string statusText
    required property color statusColor

    signal activated()
    signal replicateRequested()

    readonly property color gold: "#C9A56A"

    objectName: elementKey
    hasAction: canSelect
    // A card that cannot be tapped still holds an enabled "复刻".
    enabled: true
    radius: 14
    semanticLabel: title
    implicitHeight: body.implicitHeight + 28
    onClicked: if (card.canSelect) card.activated()
    // Enter works like Space on the card and on its "复刻".

    Rectangle {
        objectName: card.elementKey + "-surface"
        width: card.width
        height: card.height
        radius: 14
        color: card.selected ? Qt.rgba(card.gold.r, card.gold.g, card.gold.b, 0.16) : Qt.rgba(1, 1, 1, 0.06)
        border.width: 1
        border.color: card.selected ? card.gold : Qt.rgba(1, 1, 1, 0.14)

        Column {
            id: body

            x: 14
            y: 14
            width: parent.width - 28

            Item {
                width: body.width
                height: Math.max(titleText.implicitHeight, replicate.visible ? replicate.implicitHeight : 0)

                Text {
                    id: titleText

                    anchors.left: parent.left
                    anchors.right: replicate.visible ? replicate.left : parent.right
                    anchors.rightMargin: replicate.visible ? 8 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: 800
                    color: Theme.text
                }

                AppButton {
                    id: replicate

                    objectName: card.replicateKey
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.canReplicate
                    label: "复刻"
                    iconName: "copy"
                    variant: "outline"
                    size: "small"
                    hasAction: card.replicateEnabled
                    onClicked: card.replicateRequested()
                }
            }

            Item { width: 1; height: 6 }

            Text {
                width: body.width
                text: card.timeText
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: 600
                color: Theme.textMuted
            }

            Item { width: 1; height: 12 }

            Item {
                width: body.width
                height: Math.max(action.implicitHeight, status.implicitHeight)

                Text {
                    id: action

                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.actionLabel
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.weight: 800
                    color: Theme.text
                }

                Text {
                    id: status

                    objectName: card.elementKey + "-status"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.statusText.length > 0
                    text: card.statusText
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.weight: 800
                    color: card.statusColor
                }
            }
        }
    }
}
