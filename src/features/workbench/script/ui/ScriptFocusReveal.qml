import QtQuick
import QtQuick.Window

// Scrolls a sideways line (`flickable`, holding `content`) so that a control taking the keyboard focus inside it
// shows whole.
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
        const left = item.mapToItem(content, 0, 0).x;
        const right = left + item.width;
        const maxX = Math.max(0, flickable.contentWidth - flickable.width);
        if (left < flickable.contentX)
            flickable.contentX = Math.max(0, left - 4);
        else if (right > flickable.contentX + flickable.width)
            flickable.contentX = Math.min(maxX, right - flickable.width + 4);
    }

    Connections {
        target: reveal.Window.window
        function onActiveFocusItemChanged() { reveal.show(reveal.Window.activeFocusItem); }
    }
}
