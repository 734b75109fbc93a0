import QtQuick
import Mozhou.Design

// The production board's content: the episode groups of the board model, one grid each, top to bottom.
Column {
    id: board

    property var viewModel: null
    property bool wide: true

    objectName: "storyboard-card-board"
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
