import QtQuick
import QtQuick.Window

// Scrolls `flickable` (holding `content`), sideways or down, so that a control taking the keyboard focus inside it
// shows whole (its top first when it is taller than the view).
Item {
    id: reveal

    property Flickable flickable: null
    property Item content: null

    function show(item) {
        if (!flickable || !content || !item)
            return;
        let at = item;
        while (at && at !== content)
            at = at.parent;
        if (!at)
            return;
        // In the flickable's content coordinates (the content item may sit at an offset inside it).
        const at0 = item.mapToItem(flickable.contentItem, 0, 0);
        if (flickable.contentWidth > flickable.width) {
            const left = at0.x;
            const right = left + item.width;
            const maxX = Math.max(0, flickable.contentWidth - flickable.width);
            if (left < flickable.contentX)
                flickable.contentX = Math.max(0, left - 4);
            else if (right > flickable.contentX + flickable.width)
                flickable.contentX = Math.min(maxX, right - flickable.width + 4);
        }
        if (flickable.contentHeight > flickable.height) {
            const top = at0.y;
            const bottom = top + item.height;
            const maxY = Math.max(0, flickable.contentHeight - flickable.height);
            if (top < flickable.contentY)
                flickable.contentY = Math.max(0, top - 4);
            else if (bottom > flickable.contentY + flickable.height)
                flickable.contentY = Math.min(maxY, Math.max(top - 4, bottom - flickable.height + 4));
        }
    }

    Connections {
        target: reveal.Window.window
        function onActiveFocusItemChanged() { reveal.show(reveal.Window.activeFocusItem); }
    }
}
