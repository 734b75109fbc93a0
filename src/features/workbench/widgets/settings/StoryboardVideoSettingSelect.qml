import QtQuick
import Mozhou.Design

// One labelled select of a storyboard's video settings: the label's lead text beside the design system's select
// (menu 280 wide, "暂无可选项" without values). It reacts only while enabled and offering values.
Row {
    id: row

    property string label
    property string lead
    property var value
    property var options: []
    property bool enabled: true
    property string glyph: ""
    signal chosen(var value)

    spacing: 6

    Text {
        text: row.glyph + " " + row.lead
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 12
        anchors.verticalCenter: parent.verticalCenter
    }
    AppSelect {
        id: select
        objectName: row.objectName + "-select"
        hint: row.label
        value: row.value
        options: row.options
        hasHandler: row.enabled && row.options.length > 0
        emptyLabel: "暂无可选项"
        onChosen: (value) => row.chosen(value)
    }
}
