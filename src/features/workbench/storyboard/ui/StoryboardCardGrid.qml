import QtQuick
import Mozhou.Design

// One episode of the board: "第N集 (M分镜)" over a grid of cards that takes its content's height. On a compact
// screen the grid sits in a framed panel.
Item {
    id: grid

    required property string header
    required property var cards
    required property int count
    property var viewModel: null
    property bool wide: true

    readonly property real padding: wide ? 0 : 16
    readonly property real inner: width - 2 * padding
    readonly property int columns: grid.viewModel ? grid.viewModel.gridColumns(inner, !wide) : 1
    readonly property real spacing: wide ? 14 : 10
    readonly property real cardWidth: Math.max(0, (inner - (columns - 1) * spacing) / columns)
    readonly property real cardHeight: wide ? 296 : 208

    implicitHeight: column.implicitHeight + 2 * padding + (wide ? 0 : 22)

    Rectangle {
        anchors.fill: parent
        anchors.bottomMargin: grid.wide ? 0 : 22
        visible: !grid.wide
        radius: 8
        color: "transparent"
        border.color: "#3C372E"
        border.width: 1
    }

    Column {
        id: column
        x: grid.padding
        y: grid.padding
        width: grid.inner
        spacing: 14

        Text {
            objectName: "storyboard-grid-header"
            text: grid.header
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.bold: true
        }

        Flow {
            width: grid.inner
            spacing: grid.spacing
            Repeater {
                model: grid.cards
                delegate: StoryboardCard {
                    width: grid.cardWidth
                    height: grid.cardHeight
                    viewModel: grid.viewModel
                    wide: grid.wide
                }
            }
        }
    }
}
