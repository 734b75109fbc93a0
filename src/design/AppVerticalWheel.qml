import QtQuick

// The wheel of a vertical Flickable as desktop scroll views have it: a notch of a mouse wheel (angle, no pixels)
// moves the content by `step` at once, and a touchpad's pixels move it by those pixels. Flickable alone turns a
// notch into a glide of some twenty frames, each drawing the whole view again.
// Declare one in the flickable or beside it: it lays itself under the flickable's content, so a row in the content
// that takes the wheel itself (a sideways row) has the turn first. A sideways turn, and a turn at an end, go
// on to whatever lies behind (an outer page's own scrolling).
MouseArea {
    id: wheel

    property Flickable flickable: null
    // Logical pixels per notch of a mouse wheel (120 units of angle): about what the glide covered.
    property real step: 72

    // Under the content's own items (the toolkit gives them the turn first), over the shown part; a binding, so it
    // is set after the declaring item took this one as its child. Not a child of the flickable itself: one below
    // it would have the turn only after the flickable's own glide took it.
    parent: flickable ? flickable.contentItem : null
    z: -1
    x: flickable ? flickable.contentX : 0
    y: flickable ? flickable.contentY : 0
    width: flickable ? flickable.width : 0
    height: flickable ? flickable.height : 0
    acceptedButtons: Qt.NoButton
    hoverEnabled: false
    enabled: flickable !== null && flickable.interactive && flickable.visible

    onWheel: (event) => {
        const f = wheel.flickable;
        let delta = 0;
        if (event.pixelDelta.x !== 0 || event.pixelDelta.y !== 0)
            delta = event.pixelDelta.y;
        else if (Math.abs(event.angleDelta.y) >= Math.abs(event.angleDelta.x))
            delta = event.angleDelta.y / 120 * wheel.step;
        const top = f.originY - f.topMargin;
        const bottom = Math.max(top, f.originY + f.contentHeight + f.bottomMargin - f.height);
        const next = Math.max(top, Math.min(bottom, f.contentY - delta));
        if (delta === 0 || Math.abs(next - f.contentY) < 0.5) {
            event.accepted = false;
            return;
        }
        f.cancelFlick();
        f.contentY = next;
        event.accepted = true;
    }
}
