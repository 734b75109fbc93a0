import QtQuick
import QtQuick.Window
import Mozhou.Design

// A virtualised list that the keyboard can walk from its first row to its last. Only the rows near the view exist,
// so the toolkit's own Tab chain would jump from the last row made to whatever follows the list; here Tab and
// Shift+Tab that leave a row go on to the next (or previous) row in model order, making it first, and the list
// scrolls so that the focused control stays in view, however it got the focus.
ListView {
    id: list
    AppVerticalWheel { flickable: list.orientation === ListView.Vertical ? list : null }

    // Room kept between a revealed control and the list's edges.
    property real revealMargin: 12

    // A list whose model is let go while it is hidden (so that it holds none of its rows) sets keepsPlace: shown
    // again, its rows made afresh, it goes back to where it was (the row at its start and how far into it) and gives
    // the focus back to the card that held it, and to the control of that card. A card is the outermost item of a
    // row whose property named by cardKey is set.
    property bool keepsPlace: false
    property string cardKey: ""
    property int keptRow: -1
    property real keptOffset: 0
    property string keptCard: ""
    property string keptControl: ""
    property bool keptVisualFocus: false
    // From hiding until the rows are back: the list's own moves (its rows dropped, made again) are not the user's.
    property bool placePending: false
    // The rows are back but the list is not enabled yet (a step's layer is shown, then enabled): the kept card takes
    // the focus once it is.
    property bool focusPending: false
    // The list gives a control back the focus it held: not a move of the focus, so the view is not scrolled to it.
    property bool focusRestoring: false
    // The focus went out of the list while it was shown; whether the card is let go is decided a moment later.
    property bool focusLeft: false

    function tabStop(item) {
        return item.activeFocusOnTab && item.visible && item.enabled;
    }
    // The first tab stop of an item's subtree in the toolkit's order (an item before its children), or null.
    function firstStopIn(item) {
        if (!item || !item.visible || !item.enabled)
            return null;
        if (tabStop(item))
            return item;
        const children = item.children;
        for (let i = 0; i < children.length; ++i) {
            const found = firstStopIn(children[i]);
            if (found)
                return found;
        }
        return null;
    }
    // The last tab stop of an item's subtree (the reverse of that order), or null.
    function lastStopIn(item) {
        if (!item || !item.visible || !item.enabled)
            return null;
        const children = item.children;
        for (let i = children.length - 1; i >= 0; --i) {
            const found = lastStopIn(children[i]);
            if (found)
                return found;
        }
        return tabStop(item) ? item : null;
    }
    // The row (delegate) that holds an item, or null when it is not in one.
    function rowOf(item) {
        for (let up = item; up; up = up.parent) {
            if (up.parent === list.contentItem)
                return up;
        }
        return null;
    }
    function rowIndex(row) {
        // The current row is kept made out of the view, where indexAt does not look.
        if (row === list.currentItem)
            return list.currentIndex;
        return list.indexAt(row.x + row.width / 2, row.y + Math.min(1, row.height / 2));
    }
    // The first tab stop after the list (forward) or the last one before it, in the window's order.
    function stopBeside(forward) {
        for (let item = list; item && item.parent; item = item.parent) {
            const siblings = item.parent.children;
            let at = -1;
            for (let i = 0; i < siblings.length; ++i) {
                if (siblings[i] === item) {
                    at = i;
                    break;
                }
            }
            if (forward) {
                for (let i = at + 1; i < siblings.length; ++i) {
                    const found = firstStopIn(siblings[i]);
                    if (found)
                        return found;
                }
            } else {
                for (let i = at - 1; i >= 0; --i) {
                    const found = lastStopIn(siblings[i]);
                    if (found)
                        return found;
                }
                if (tabStop(item.parent))
                    return item.parent;
            }
        }
        return null;
    }
    // Called by the walker for Tab (forward) and Shift+Tab inside the list; true when it moved the focus.
    function walk(forward) {
        const focused = list.Window.activeFocusItem;
        const row = rowOf(focused);
        // Inside one row the toolkit's chain is right.
        if (!row || (forward ? focused !== lastStopIn(row) : focused !== firstStopIn(row)))
            return false;
        const from = rowIndex(row);
        if (from < 0)
            return false;
        const reason = forward ? Qt.TabFocusReason : Qt.BacktabFocusReason;
        for (let i = forward ? from + 1 : from - 1; i >= 0 && i < list.count; i += forward ? 1 : -1) {
            list.positionViewAtIndex(i, ListView.Contain);
            const target = forward ? firstStopIn(list.itemAtIndex(i)) : lastStopIn(list.itemAtIndex(i));
            if (target) {
                target.forceActiveFocus(reason);
                return true;
            }
        }
        const beside = stopBeside(forward);
        if (!beside)
            return false;
        beside.forceActiveFocus(reason);
        return true;
    }
    // Scrolls the least distance that shows the focused control whole (its top when it is taller than the view).
    function reveal(item) {
        if (!item || !rowOf(item) || list.height <= 0)
            return;
        const top = item.mapToItem(list.contentItem, 0, 0).y;
        const bottom = top + item.height;
        let target = list.contentY;
        if (bottom + revealMargin > list.contentY + list.height)
            target = bottom + revealMargin - list.height;
        if (top - revealMargin < target)
            target = top - revealMargin;
        const lowest = list.originY;
        const highest = Math.max(lowest, list.originY + list.contentHeight - list.height);
        target = Math.max(lowest, Math.min(highest, target));
        if (target !== list.contentY)
            list.contentY = target;
    }

    // The row that holds the focus is made the list's current one: the view keeps its current row made however far
    // it scrolls away, where any other row it drops takes the focus with it.
    property Item heldControl: null
    property bool heldRing: false
    property bool holdingRow: false
    function holdRowOf(item) {
        const row = item && !list.holdingRow ? rowOf(item) : null;
        if (!row)
            return;
        const index = rowIndex(row);
        if (index < 0 || index === list.currentIndex)
            return;
        // Made current, a row is scrolled into view whole; the view stays where the user or reveal() put it.
        const x = list.contentX;
        const y = list.contentY;
        list.holdingRow = true;
        list.currentIndex = index;
        list.contentX = x;
        list.contentY = y;
        list.holdingRow = false;
    }

    function keyOf(item) {
        const key = item[list.cardKey];
        return key === undefined || key === null ? "" : String(key);
    }
    // The card that holds `item`, or null.
    function cardOf(item) {
        if (list.cardKey.length === 0)
            return null;
        let card = null;
        for (let up = item; up && up.parent; up = up.parent) {
            if (list.keyOf(up).length > 0)
                card = up;
            if (up.parent === list.contentItem)
                return card;
        }
        return null;
    }
    // The made card of that key, or null; a card's own items are not searched.
    function madeCard(key) {
        const search = (item) => {
            const children = item.children;
            for (let i = 0; i < children.length; ++i) {
                const own = list.keyOf(children[i]);
                if (own === key)
                    return children[i];
                if (own.length > 0)
                    continue;
                const found = search(children[i]);
                if (found)
                    return found;
            }
            return null;
        };
        return search(list.contentItem);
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
    function holdsList(item) {
        for (let up = list; up; up = up.parent) {
            if (up === item)
                return true;
        }
        return false;
    }
    // The row at the view's start: the first one when the header is in view, -1 when none is there.
    function startRow() {
        const vertical = list.orientation === ListView.Vertical;
        const at = (along) => vertical ? list.indexAt(list.contentX + list.width / 2, list.contentY + along)
                                       : list.indexAt(list.contentX + along, list.contentY + list.height / 2);
        let row = at(1);
        if (row < 0)
            row = at(list.spacing + 1);
        const header = list.headerItem;
        if (row < 0 && header && (vertical ? list.contentY < header.y + header.height
                                           : list.contentX < header.x + header.width))
            row = 0;
        return row;
    }
    function keepPlace() {
        if (!list.keepsPlace || !list.visible || !list.model || list.count === 0 || list.placePending)
            return;
        const row = list.startRow();
        if (row < 0)
            return;
        const item = list.itemAtIndex(row);
        list.keptRow = row;
        list.keptOffset = !item ? 0 : list.orientation === ListView.Vertical ? list.contentY - item.y
                                                                            : list.contentX - item.x;
    }
    function keepFocus(focused) {
        // The focus a list loses as it hides goes to a scope around it (or nowhere): that card is still kept.
        if (!list.keepsPlace || !list.visible || !list.model || !focused || list.holdsList(focused))
            return;
        if (!list.rowOf(focused)) {
            // Gone elsewhere: the card is let go unless the list hides as well, as a step does when the step shown
            // next takes the focus first.
            list.focusLeft = true;
            Qt.callLater(list.letFocusGo);
            return;
        }
        list.focusLeft = false;
        const card = list.cardOf(focused);
        list.keptCard = card ? list.keyOf(card) : "";
        list.keptControl = card && focused !== card ? focused.objectName : "";
        list.keptVisualFocus = card !== null && focused.visualFocus === true;
    }
    function letFocusGo() {
        if (list.focusLeft && list.visible)
            list.keptCard = "";
        list.focusLeft = false;
    }
    function restorePlace() {
        if (!list.model || list.count === 0 || list.keptRow < 0) {
            list.placePending = false;
            return;
        }
        // Its own moves are not kept: the first one (the row put at the start) would lose the offset into that row.
        const row = Math.min(list.keptRow, list.count - 1);
        const offset = list.keptOffset;
        list.positionViewAtIndex(row, ListView.Beginning);
        const item = list.itemAtIndex(row);
        if (item && list.orientation === ListView.Vertical) {
            const highest = Math.max(list.originY, list.originY + list.contentHeight - list.height);
            list.contentY = Math.max(list.originY, Math.min(highest, item.y + offset));
        } else if (item) {
            const highest = Math.max(list.originX, list.originX + list.contentWidth - list.width);
            list.contentX = Math.max(list.originX, Math.min(highest, item.x + offset));
        }
        list.placePending = false;
        list.keepPlace();
        list.focusPending = true;
        list.restoreFocus();
    }
    function restoreFocus() {
        if (!list.enabled)
            return;
        list.focusPending = false;
        const card = list.keptCard.length > 0 ? list.madeCard(list.keptCard) : null;
        const control = card && list.keptControl.length > 0 ? list.namedIn(card, list.keptControl) : null;
        const target = control || (card && list.tabStop(card) ? card : list.firstStopIn(card));
        if (!target)
            return;
        // Not revealed whole: the card stays where it was left.
        list.focusRestoring = true;
        target.forceActiveFocus(list.keptVisualFocus ? Qt.TabFocusReason : Qt.OtherFocusReason);
        list.focusRestoring = false;
    }

    onContentYChanged: keepPlace()
    onContentXChanged: keepPlace()
    onModelChanged: {
        if (model && placePending)
            restorePlace();
    }
    onVisibleChanged: {
        if (!visible && keepsPlace) {
            placePending = true;
            focusPending = false;
            focusLeft = false;
        }
    }
    onEnabledChanged: {
        if (enabled && focusPending)
            restoreFocus();
    }

    activeFocusOnTab: false

    AppTabWalker {
        scope: list
    }
    Connections {
        target: list.Window.window
        function onActiveFocusItemChanged() {
            const focused = list.Window.activeFocusItem;
            // A row made current takes the focus of the list's scope (the view gives it whenever its current row
            // changes or is made again, as when rows come or go above it): the control that held it, still made, gets
            // it back with its focus ring. The focus did not move, so the view stays where the user left it.
            const held = list.heldControl;
            if (focused && focused.parent === list.contentItem && !list.tabStop(focused) && held && held !== focused
                    && list.rowOf(held)) {
                const restoring = list.focusRestoring;
                list.focusRestoring = true;
                held.forceActiveFocus(list.heldRing ? Qt.TabFocusReason : Qt.OtherFocusReason);
                list.focusRestoring = restoring;
                return;
            }
            if (focused && focused.parent !== list.contentItem && list.rowOf(focused)) {
                list.heldControl = focused;
                list.heldRing = focused.visualFocus === true;
            } else if (!focused || !list.rowOf(focused)) {
                list.heldControl = null;
            }
            list.keepFocus(focused);
            list.holdRowOf(focused);
            if (!list.placePending && !list.focusRestoring)
                list.reveal(list.Window.activeFocusItem);
        }
    }
}
