import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// The production board: the episode groups of the board model top to bottom, each "第N集 (M分镜)" over a grid of
// cards. One virtualised list of the board's lines (a group's header, a line of its cards), so only the lines near
// the view are made; Tab and Shift+Tab still walk every card in order and the focused one scrolls into view.
AppFocusList {
    id: board

    property var viewModel: null
    property bool wide: true

    readonly property var cardVideo: viewModel ? viewModel.board.cardVideo : null
    readonly property real padding: wide ? 0 : 16
    readonly property real inner: Math.max(0, width - 2 * padding)
    readonly property int columns: viewModel ? viewModel.gridColumns(inner, !wide) : 1
    readonly property real cardSpacing: wide ? 14 : 10
    readonly property real cardWidth: Math.max(0, (inner - (columns - 1) * cardSpacing) / columns)
    readonly property real cardHeight: wide ? 296 : 208

    // Shown again, its lines made afresh, the board goes back to where it was and to the card that held the focus.
    keepsPlace: true
    cardKey: "storyboardId"

    // A board behind another page or step pauses its video; a board that goes releases it.
    onVisibleChanged: {
        if (cardVideo)
            cardVideo.shown = visible
    }
    onCardVideoChanged: {
        if (cardVideo)
            cardVideo.shown = visible
    }
    Component.onDestruction: {
        if (cardVideo)
            cardVideo.releaseAll()
    }

    Binding {
        target: board.viewModel ? board.viewModel.board : null
        property: "columns"
        value: board.columns
    }

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    // One line of cards made ahead on each side.
    cacheBuffer: cardHeight + cardSpacing
    // Off: a line kept for reuse keeps its cards made (hidden), and they outlive the step; a reused line makes its
    // cards again anyway, as its window of the cards moves.
    reuseItems: false
    // A board behind another step or page keeps none of its cards (nor their covers): they are made again, only
    // those near the view, when it shows.
    model: viewModel && visible ? viewModel.board.lines : null
    footer: Item {
        width: board.width
        height: 18
    }

    delegate: Item {
        id: line

        required property string rowType
        required property string header
        required property var cards
        required property int first
        required property int span
        required property bool lastLine
        required property int index

        x: board.padding
        width: board.inner
        height: rowType === "header" ? (index === 0 ? 0 : 24) + headerText.implicitHeight + 14
                                     : board.cardHeight + (lastLine ? 0 : board.cardSpacing)

        Text {
            id: headerText
            objectName: "storyboard-grid-header"
            visible: line.rowType === "header"
            y: line.index === 0 ? 0 : 24
            text: line.header
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.bold: true
        }

        Row {
            visible: line.rowType === "cards"
            spacing: board.cardSpacing
            Repeater {
                model: ListWindow {
                    source: line.rowType === "cards" ? line.cards : null
                    first: line.first
                    span: line.rowType === "cards" ? line.span : 0
                }
                delegate: StoryboardCard {
                    width: board.cardWidth
                    height: board.cardHeight
                    viewModel: board.viewModel
                    wide: board.wide
                }
            }
        }
    }
}
