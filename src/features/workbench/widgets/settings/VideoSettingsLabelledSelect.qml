import QtQuick
import Mozhou.Design

// One field of the model settings sheet: a label over a select that shows the current value, or the placeholder
// when no option carries it. The wide form is the pill field, the narrow one the plain select.
Column {
    id: field

    property string label: ""
    property string placeholder: ""
    property var options: []
    property var value: undefined
    property bool wide: true
    signal chosen(var value)

    spacing: 8

    Text {
        text: field.label
        font.family: Theme.fontFamily
        font.pixelSize: 13
        font.weight: Font.Bold
        color: Theme.textMuted
    }
    Loader {
        width: field.width
        sourceComponent: field.wide ? wideSelect : narrowSelect
    }

    Component {
        id: wideSelect
        AppSelectField {
            width: field.width
            maxWidth: field.width
            hint: field.placeholder
            emptyLabel: field.placeholder
            options: field.options
            value: field.value
            onChosen: (value) => field.chosen(value)
        }
    }
    Component {
        id: narrowSelect
        AppSelect {
            width: field.width
            hint: field.placeholder
            emptyLabel: field.placeholder
            options: field.options
            value: field.value
            onChosen: (value) => field.chosen(value)
        }
    }
}
