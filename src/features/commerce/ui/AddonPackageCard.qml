import QtQuick
import Mozhou.Design

// One package of the catalogue: icon tile, name and remark, price with validity and points; gold border when
// selected.
Rectangle {
    id: card
    property string packageName
    property string packageRemark
    property string priceText
    property string validityText
    property string pointsText
    property bool selected: false
    // The list has keyboard focus and this card is the selection.
    property bool focused: false
    signal tapped()

    height: 78
    radius: 10
    color: hover.hovered && enabled ? Theme.raisedSurface : Theme.surface
    border.width: 2
    border.color: selected ? Theme.gold : Theme.border
    Accessible.role: Accessible.RadioButton
    Accessible.name: packageName
    Accessible.checked: selected

    Rectangle {
        id: tile
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: 42
        height: 42
        radius: 8
        color: Theme.alpha(Theme.gold, 0.14)
        AppIcon { anchors.centerIn: parent; name: "inventory"; size: 24; color: Theme.gold }
    }
    Column {
        anchors.left: tile.right
        anchors.leftMargin: 12
        anchors.right: priceColumn.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: card.packageName
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.text
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            text: card.packageRemark
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.textMuted
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
    }
    Column {
        id: priceColumn
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Row {
            anchors.right: parent.right
            Text {
                objectName: "addon-package-price"
                text: card.priceText
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.gold
            }
            Text {
                objectName: "addon-package-validity"
                anchors.baseline: parent.children[0].baseline
                text: card.validityText
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.textMuted
            }
        }
        Text {
            objectName: "addon-package-points"
            anchors.right: parent.right
            text: card.pointsText
            font.family: Theme.fontFamily
            font.pixelSize: 11
            color: Theme.textMuted
        }
    }
    HoverHandler {
        id: hover
        cursorShape: card.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    TapHandler {
        enabled: card.enabled
        onTapped: card.tapped()
    }
    // Inside the card: the list clips what lies beyond its rows.
    AppFocusRing {
        shown: card.focused
        controlRadius: 10
        outset: -4
    }
}
