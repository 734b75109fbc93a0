import QtQuick
import Mozhou.Design

// A pill chip of the candidate filters: highlighted fill and bold light label when selected, transparent and muted
// otherwise. It never takes the focus from the text the user types in.
AppPressable {
    id: chip

    property string label: ""
    property bool selected: false

    semanticLabel: label
    radius: 14
    focusPolicy: Qt.TabFocus
    implicitHeight: 28
    implicitWidth: caption.implicitWidth + 24

    Accessible.checkable: true
    Accessible.checked: selected

    Rectangle {
        width: chip.width
        height: chip.height
        radius: 14
        color: chip.selected ? Theme.alpha(Theme.gold, 0.22) : "transparent"
        border.width: 1
        border.color: chip.selected ? Theme.alpha(Theme.gold, 0.6) : Theme.border
        Behavior on color { ColorAnimation { duration: 160 } }

        Text {
            id: caption
            anchors.centerIn: parent
            text: chip.label
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: chip.selected ? Font.Bold : Font.Normal
            color: chip.selected ? Theme.goldLight : Theme.textMuted
            Behavior on color { ColorAnimation { duration: 160 } }
        }
    }
}
