import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets
import Mozhou.Workbench.Widgets

// One style of the gallery: its image above its name, a border and check badge when selected, a shade with a ring
// while its reference image generates, and (custom styles) a delete button that waits while its deletion runs.
// `wide` draws the desktop look (gold bar under a selected card, the delete button ignoring presses meanwhile).
AppSelectableCard {
    id: card

    required property string styleId
    required property string name
    required property string imageUrl
    required property bool selected
    required property bool running
    required property bool deletable
    required property bool deleting
    property bool wide: false

    signal picked()
    signal deleteRequested()

    readonly property color gold: "#C9A56A"

    objectName: (wide ? "storyboard-desktop-style-card-" : "storyboard-mobile-style-card-") + styleId
    semanticLabel: "选择风格 " + name
    cornerRadius: 10
    cardPadding: 0
    selectedBorderColor: gold
    onClicked: card.picked()

    Rectangle {
        // A 2-pixel gold frame when selected (the card's own border is 1).
        width: card.width
        height: card.height
        z: 2
        radius: card.cornerRadius
        color: "transparent"
        border.width: card.selected ? 2 : 0
        border.color: card.gold
    }

    Column {
        width: card.width
        height: card.height

        Item {
            width: card.width
            height: card.height - nameText.height - 12

            WorkbenchAssetImage {
                anchors.fill: parent
                anchors.margins: 1
                imageUrl: card.imageUrl
                useCase: "thumbnail"
                fit: "cover"
            }
            Rectangle {
                objectName: "style-card-running-" + card.styleId
                anchors.fill: parent
                visible: card.running
                color: Qt.rgba(0, 0, 0, 0.45)
                AppSpinner {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    color: card.gold
                }
            }
            Rectangle {
                objectName: "style-card-check-" + card.styleId
                visible: card.selected && !card.wide
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 6
                width: 22
                height: 22
                radius: 11
                color: card.gold
                AppIcon {
                    anchors.centerIn: parent
                    name: "check"
                    color: "#171512"
                    size: 14
                    width: 14
                    height: 14
                }
            }
            AppIconButton {
                objectName: "delete-custom-style-" + card.styleId
                visible: card.deletable
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.topMargin: 4
                anchors.rightMargin: card.selected && !card.wide ? 40 : 4
                size: card.wide ? 28 : 36
                iconSize: card.wide ? 16 : 18
                iconName: card.deleting && !card.wide ? "hourglass" : "delete_outline"
                tooltip: "删除风格"
                hasAction: card.wide || !card.deleting
                onClicked: if (!card.deleting) card.deleteRequested()
                Rectangle {
                    anchors.fill: parent
                    z: -1
                    radius: width / 2
                    color: Qt.rgba(0, 0, 0, 0.55)
                }
            }
        }
        Text {
            id: nameText
            x: 8
            width: card.width - 16
            topPadding: 6
            text: card.name
            color: "#F4F0E6"
            font.pixelSize: 13
            font.weight: 700
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    Rectangle {
        objectName: "storyboard-desktop-style-marker-" + card.styleId
        visible: card.wide && card.selected
        y: card.height - 3
        width: card.width
        height: 3
        color: card.gold
    }
}
