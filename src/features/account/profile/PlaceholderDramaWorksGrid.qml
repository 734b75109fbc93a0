import QtQuick
import Mozhou.Design

// Stands in for the home feature's drama works grid until it exists: a grid of plain cards (cover, name) laid out
// at its full height, with the open action only.
Item {
    id: grid

    property var model: null
    property int columns: 3
    property real mainAxisSpacing: 20
    property real crossAxisSpacing: 14
    property real childAspectRatio: 50 / 41
    signal open(int row)

    readonly property real cellWidth: columns > 0 ? (width - (columns - 1) * crossAxisSpacing) / columns : 0
    readonly property real cellHeight: childAspectRatio > 0 ? cellWidth / childAspectRatio : 0
    readonly property int rows: repeater.count > 0 ? Math.ceil(repeater.count / columns) : 0

    implicitHeight: rows > 0 ? rows * cellHeight + (rows - 1) * mainAxisSpacing : 0

    Repeater {
        id: repeater
        model: grid.model

        delegate: AppPressable {
            id: card
            required property int index
            required property string name
            required property string coverUrl

            objectName: "profile-work-card-" + index
            x: (index % grid.columns) * (grid.cellWidth + grid.crossAxisSpacing)
            y: Math.floor(index / grid.columns) * (grid.cellHeight + grid.mainAxisSpacing)
            width: grid.cellWidth
            height: grid.cellHeight
            semanticLabel: name
            onClicked: grid.open(index)

            Rectangle {
                width: card.width
                height: card.height
                radius: 10
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
                clip: true

                // Inside the border, with the card's rounded top corners (clip does not follow the radius).
                CardCoverImage {
                    x: 1
                    y: 1
                    width: parent.width - 2
                    height: parent.height - 41
                    url: card.coverUrl
                    fallback: Component {
                        Rectangle {
                            color: "#28251F"
                            radius: 9
                            Rectangle {
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: parent.radius
                                color: parent.color
                            }
                        }
                    }
                }
                Text {
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 11
                    x: 12
                    width: parent.width - 24
                    text: card.name
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.text
                    elide: Text.ElideRight
                }
            }
        }
    }
}
