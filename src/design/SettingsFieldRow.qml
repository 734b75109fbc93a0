import QtQuick
import Mozhou.Design

// A settings row: the label in an 88-wide box, the control filling the rest.
Item {
    id: row
    property string label
    default property alias control: slot.data
    implicitWidth: 88 + slot.childrenRect.width
    implicitHeight: Math.max(labelText.implicitHeight, slot.childrenRect.height)

    Text {
        id: labelText
        width: 88
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        font.family: Theme.fontFamily
        font.pixelSize: 13
        color: Theme.textMuted
        elide: Text.ElideRight
    }
    Item {
        id: slot
        x: 88
        width: row.width - 88
        height: row.height
        // The control sits at the left, centred vertically.
        function centre() {
            for (let i = 0; i < children.length; ++i) {
                const child = children[i];
                child.y = Qt.binding(() => Math.round((slot.height - child.height) / 2));
            }
        }
        onChildrenChanged: centre()
    }
}
