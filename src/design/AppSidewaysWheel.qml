import QtQuick

// Lets the mouse wheel scroll a sideways-only Flickable (which on its own takes only the rare horizontal wheel):
// put one beside the flickable, over it. An upward or leftward turn moves towards the start; presses and hovers pass
// through to the controls under it. At an end the turn goes on to whatever lies behind (the page's own scrolling).
// With a fade colour (the ground under the row) the edges where more of the row lies hidden fade out.
MouseArea {
    id: wheel

    property Flickable flickable: null
    // Logical pixels per notch of a mouse wheel (120 units of angle).
    property real step: 90
    property color fadeColor: "transparent"
    readonly property bool moreBefore: flickable !== null && flickable.contentX > 0.5
    readonly property bool moreAfter: flickable !== null
                                      && flickable.contentX < flickable.contentWidth - flickable.width - 0.5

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

    Rectangle {
        objectName: "app-sideways-fade-start"
        width: 28
        height: parent.height
        visible: wheel.fadeColor.a > 0 && wheel.moreBefore
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: wheel.fadeColor }
            GradientStop { position: 1; color: Qt.rgba(wheel.fadeColor.r, wheel.fadeColor.g, wheel.fadeColor.b, 0) }
        }
    }
    Rectangle {
        objectName: "app-sideways-fade-end"
        anchors.right: parent.right
        width: 28
        height: parent.height
        visible: wheel.fadeColor.a > 0 && wheel.moreAfter
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(wheel.fadeColor.r, wheel.fadeColor.g, wheel.fadeColor.b, 0) }
            GradientStop { position: 1; color: wheel.fadeColor }
        }
    }
}
