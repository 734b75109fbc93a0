import QtQuick
import QtQuick.Window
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

    // Where the board was while shown (its top line and how far into it, the card holding the keyboard's focus and
    // the control of it that held it), so that a board shown again, its lines made afresh, goes back there.
    property int keptLine: 0
    property real keptOffset: 0
    property string keptCard: ""
    property string keptControl: ""
    property bool keptVisualFocus: false
    // From hiding until the lines are back: the list's own moves (its lines dropped, made again) are not the user's.
    property bool placePending: false

    // The card (a delegate of a line's row) that holds `item`, or null.
    function cardOf(item) {
        for (let up = item; up && up.parent; up = up.parent) {
            if (up.parent.parent && up.parent.parent.parent === board.contentItem)
                return up.storyboardId !== undefined ? up : null;
        }
        return null;
    }
    function madeCard(storyboardId) {
        const lines = board.contentItem.children;
        for (let i = 0; i < lines.length; ++i) {
            const rows = lines[i].children;
            for (let j = 0; j < rows.length; ++j) {
                const cards = rows[j].children;
                for (let k = 0; k < cards.length; ++k) {
                    if (cards[k].storyboardId === storyboardId)
                        return cards[k];
                }
            }
        }
        return null;
    }
    function namedIn(item, name) {
        if (item.objectName === name)
            return item;
        const children = item.children;
        for (let i = 0; i < children.length; ++i) {
            const found = namedIn(children[i], name);
            if (found)
                return found;
        }
        return null;
    }
    function keepPlace() {
        if (!visible || !model || count === 0 || placePending)
            return;
        const line = indexAt(padding + 1, contentY + 1);
        if (line < 0)
            return;
        const item = itemAtIndex(line);
        keptLine = line;
        keptOffset = item ? contentY - item.y : 0;
    }
    function holdsBoard(item) {
        for (let up = board; up; up = up.parent) {
            if (up === item)
                return true;
        }
        return false;
    }
    function keepFocus(focused) {
        // The focus a board loses as it hides goes to a scope around it (or nowhere): that card is still kept.
        if (!visible || !model || !focused || holdsBoard(focused))
            return;
        const card = cardOf(focused);
        keptCard = card ? card.storyboardId : "";
        keptControl = card && focused !== card ? focused.objectName : "";
        keptVisualFocus = card !== null && focused.visualFocus === true;
    }
    function restorePlace() {
        if (!model || count === 0) {
            placePending = false;
            return;
        }
        // Its own moves are not kept: the first one (the line put at the top) would lose the offset into that line.
        const line = Math.min(keptLine, count - 1);
        const offset = keptOffset;
        positionViewAtIndex(line, ListView.Beginning);
        const item = itemAtIndex(line);
        if (item) {
            const highest = Math.max(originY, originY + contentHeight - height);
            contentY = Math.max(originY, Math.min(highest, item.y + offset));
        }
        placePending = false;
        keepPlace();
        const card = keptCard.length > 0 ? madeCard(keptCard) : null;
        if (!card)
            return;
        const control = keptControl.length > 0 ? namedIn(card, keptControl) : null;
        (control || card).forceActiveFocus(keptVisualFocus ? Qt.TabFocusReason : Qt.OtherFocusReason);
    }

    onContentYChanged: keepPlace()
    onModelChanged: {
        if (model)
            restorePlace()
    }
    Connections {
        target: board.Window.window
        function onActiveFocusItemChanged() {
            board.keepFocus(board.Window.activeFocusItem);
        }
    }

    // A board behind another page or step pauses its video; a board that goes releases it.
    onVisibleChanged: {
        if (!visible)
            placePending = true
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
