import QtQuick
import Mozhou.Design

// The keyboard focus ring: a 2 px light-gold outline 3 px outside its parent control. Shown only while `shown`
// holds, which controls bind to their visualFocus: focus that came from the keyboard (Tab, Backtab, a shortcut),
// never focus taken by a mouse press.
Rectangle {
    property bool shown: false
    // The corner radius of the control the ring goes around.
    property real controlRadius: 8
    // How far outside the control it runs; negative draws it inside (for rows in a clipped list).
    property real outset: 3

    objectName: "app-focus-ring"
    anchors.fill: parent
    anchors.margins: -outset
    z: 100
    visible: shown
    radius: Math.max(0, controlRadius + outset)
    color: "transparent"
    border.width: 2
    border.color: Theme.goldLight
    antialiasing: true
}
