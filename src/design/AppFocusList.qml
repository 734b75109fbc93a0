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

    activeFocusOnTab: false

    AppTabWalker {
        scope: list
    }
    Connections {
        target: list.Window.window
        function onActiveFocusItemChanged() {
            list.reveal(list.Window.activeFocusItem);
        }
    }
}
