import QtQuick
import Mozhou.Design

// AppSelectField on wide layouts (from 600), AppSelect below.
Loader {
    id: adaptive

    property var value: undefined
    property var options: []
    property string hint: ""
    property bool wide: true
    property bool hasHandler: true
    signal chosen(var value)

    sourceComponent: wide ? fieldComponent : plainComponent

    Component {
        id: fieldComponent
        AppSelectField {
            objectName: "adaptive-select-field"
            value: adaptive.value
            options: adaptive.options
            hint: adaptive.hint
            hasHandler: adaptive.hasHandler
            maxWidth: 280
            emptyLabel: "暂无可选项"
            onChosen: (value) => adaptive.chosen(value)
        }
    }
    Component {
        id: plainComponent
        AppSelect {
            objectName: "adaptive-select-plain"
            value: adaptive.value
            options: adaptive.options
            hint: adaptive.hint
            hasHandler: adaptive.hasHandler
            onChosen: (value) => adaptive.chosen(value)
        }
    }
}
