import QtQuick
import QtQuick.Window

// Keeps the keyboard focus in sight inside a scrolling area: whenever the focus moves to a control within
// `flickable`'s content, the area scrolls the least distance that shows the control whole (its top when it is taller
// than the view). Place it anywhere in the same window; it has no size and draws nothing.
Item {
    id: reveal

    property Flickable flickable: null
    // Room kept between a revealed control and the area's edges.
    property real margin: 12

    function show(item) {
        const area = reveal.flickable;
        if (!area || !item || !area.visible || area.height <= 0)
            return;
        let inside = false;
        for (let up = item.parent; up; up = up.parent) {
            if (up === area.contentItem) {
                inside = true;
                break;
            }
        }
        if (!inside)
            return;
        const top = item.mapToItem(area.contentItem, 0, 0).y;
        const bottom = top + item.height;
        let target = area.contentY;
        if (bottom + margin > area.contentY + area.height)
            target = bottom + margin - area.height;
        if (top - margin < target)
            target = top - margin;
        const lowest = area.originY;
        const highest = Math.max(lowest, area.originY + area.contentHeight - area.height);
        target = Math.max(lowest, Math.min(highest, target));
        if (target !== area.contentY)
            area.contentY = target;
    }

    width: 0
    height: 0
    visible: false

    Connections {
        target: reveal.Window.window
        function onActiveFocusItemChanged() {
            reveal.show(reveal.Window.window.activeFocusItem);
        }
    }
}
