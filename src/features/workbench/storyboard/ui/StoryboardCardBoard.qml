import QtQuick
import Mozhou.Design

// The production board's content: the episode groups of the board model, one grid each, top to bottom.
Column {
    id: board

    property var viewModel: null
    property bool wide: true

    objectName: "storyboard-card-board"
    readonly property var cardVideo: viewModel ? viewModel.board.cardVideo : null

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
    spacing: 24

    Repeater {
        model: board.viewModel ? board.viewModel.board.groups : null
        delegate: StoryboardCardGrid {
            width: board.width
            viewModel: board.viewModel
            wide: board.wide
        }
    }
}
