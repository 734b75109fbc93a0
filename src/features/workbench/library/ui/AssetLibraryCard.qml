import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// One tile of the library grid: an asset (image with its category badge, name, description) or the add card.
AppPressable {
    id: card

    required property string key
    required property string itemKind
    required property var sourceAssetId
    required property string name
    required property string description
    required property string imageUrl
    required property string thumbnailUrl
    required property string badge
    required property string accessibleLabel
    required property string placeholderIcon
    required property string title

    readonly property bool isAdd: itemKind === "add"
    signal activated()

    objectName: key
    semanticLabel: accessibleLabel
    radius: 10
    onClicked: card.activated()

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Theme.surface
        border.color: card.effectiveHovered ? Theme.gold : Theme.border
        border.width: 1
    }

    Column {
        visible: !card.isAdd
        anchors.fill: parent
        anchors.margins: 1
        spacing: 8

        Item {
            width: parent.width
            // Room for two lines of name and two of description below, so the images of a row line up.
            height: parent.height - 88
            clip: true
            WorkbenchAssetImage {
                anchors.fill: parent
                visible: card.thumbnailUrl.length > 0 || card.imageUrl.length > 0
                imageUrl: card.imageUrl
                thumbnailUrl: card.thumbnailUrl
                useCase: "thumbnail"
                fit: "cover"
            }
            AppIcon {
                visible: card.thumbnailUrl.length === 0 && card.imageUrl.length === 0
                anchors.centerIn: parent
                name: card.placeholderIcon
                size: 40
                color: Theme.textSubtle
            }
            AppBadge {
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 8
                label: card.badge
                tone: "neutral"
            }
        }
        Column {
            id: texts
            x: 10
            width: parent.width - 20
            height: 80
            spacing: 4
            clip: true
            Text {
                width: parent.width
                text: card.name
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                text: card.description
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 12
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    Column {
        visible: card.isAdd
        anchors.centerIn: parent
        width: parent.width - 24
        spacing: 10
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: card.placeholderIcon
            size: 36
            color: Theme.gold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.title
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.description
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }

    AppFocusRing { anchors.fill: parent; shown: card.visualFocus; controlRadius: 10 }
}
