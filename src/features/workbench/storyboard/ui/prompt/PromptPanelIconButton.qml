import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

// A 30 px icon button of the prompt panel: the desktop icon button inside the workbench desktop, elsewhere a
// translucent dark square with a thin light border.
AppIconButton {
    id: button

    property string label: ""

    size: 30
    iconSize: 15
    tooltip: label
    color: Theme.mutedText

    Rectangle {
        z: -1
        anchors.fill: parent
        visible: !button.desktop
        radius: 4
        color: Theme.alpha("black", 0.42)
        border.width: 1
        border.color: Theme.alpha("white", 0.14)
    }
}
