import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script

// A grey icon button of the editor card, its label as the tooltip.
AppIconButton {
    property string label: ""
    size: 40
    tooltip: label
    color: Theme.textMuted
}
