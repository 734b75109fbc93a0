import QtQuick

// Lets the mouse wheel scroll a sideways-only Flickable (which on its own takes only the rare horizontal wheel):
// put one beside the flickable, over it. An upward or leftward turn moves towards the start; presses and hovers pass
// through to the controls under it. At an end the turn goes on to whatever lies behind (the page's own scrolling).
MouseArea {
    id: wheel

    property Flickable flickable: null
    // Logical pixels per notch of a mouse wheel (120 units of angle).
    property real step: 90

    anchors.fill: flickable
    acceptedButtons: Qt.NoButton
    hoverEnabled: false
    enabled: flickable !== null && flickable.contentWidth > flickable.width

    onWheel: (event) => {
        const f = wheel.flickable;
        const maxX = Math.max(0, f.contentWidth - f.width);
        const sideways = Math.abs(event.angleDelta.x) > Math.abs(event.angleDelta.y);
        let delta = 0;
        if (event.pixelDelta.x !== 0 || event.pixelDelta.y !== 0)
            delta = sideways ? event.pixelDelta.x : event.pixelDelta.y;
        else
            delta = (sideways ? event.angleDelta.x : event.angleDelta.y) / 120 * wheel.step;
        const next = Math.max(0, Math.min(maxX, f.contentX - delta));
        if (next === f.contentX) {
            event.accepted = false;
            return;
        }
        f.cancelFlick();
        f.contentX = next;
        event.accepted = true;
    }
}
