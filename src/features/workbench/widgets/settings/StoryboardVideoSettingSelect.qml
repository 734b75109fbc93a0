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
    // Where room is short: the glyph alone before the select, and the select at this width (0: its own).
    property bool showLead: true
    property real fieldWidth: 0
    readonly property real leadWidth: leadMetrics.advanceWidth
    signal chosen(var value)

    spacing: 6

    TextMetrics {
        id: leadMetrics
        font.family: Theme.fontFamily
        font.pixelSize: 12
        text: row.glyph + " " + row.lead
    }
    Text {
        text: row.showLead ? row.glyph + " " + row.lead : row.glyph
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 12
        anchors.verticalCenter: parent.verticalCenter
    }
    AppSelect {
        id: select
        objectName: row.objectName + "-select"
        width: row.fieldWidth > 0 ? row.fieldWidth : implicitWidth
        hint: row.label
        value: row.value
        options: row.options
        hasHandler: row.enabled && row.options.length > 0
        emptyLabel: "暂无可选项"
        onChosen: (value) => row.chosen(value)
    }
}
