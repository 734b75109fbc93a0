import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script

// The pill that opens a picker: the value with its icon; the label names it. Without an action it is disabled.
AppSelectTrigger {
    id: trigger

    property string label: ""
    property string value: ""
    property string iconName: ""

    text: value
    leadingIconName: iconName
    semanticLabel: label
    maxWidth: 280
}
