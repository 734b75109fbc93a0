import QtQuick
import Mozhou.Design

// A storyboard's video model and duration, side by side (22 apart in the footer layout, 12 in the compact one), or
// "暂无可用视频设置" when the catalogue has no usable model.
Item {
    id: controls

    property var model: null
    // The width the controls may take (0: as wide as they like). When both selects with their leads do not fit, the
    // leads shrink to their glyphs and the two selects share what is left, so neither is cut off.
    property real availableWidth: 0
    readonly property real spacing: model ? model.spacing : 22
    readonly property real naturalWidth: modelSelect.leadWidth + durationSelect.leadWidth + 2 * (6 + 200) + spacing
    readonly property bool squeezed: availableWidth > 0 && naturalWidth > availableWidth
    readonly property real squeezedField: Math.max(84, Math.floor((availableWidth - spacing - 2 * (6 + 16)) / 2))
    // The least width the two selects take squeezed.
    readonly property real minimumWidth: model && model.hasModels ? 2 * (84 + 6 + 16) + spacing : implicitWidth

    implicitWidth: model && model.hasModels ? row.implicitWidth : empty.implicitWidth
    implicitHeight: Math.max(row.implicitHeight, empty.implicitHeight)

    Row {
        id: row
        visible: controls.model && controls.model.hasModels
        spacing: controls.spacing

        StoryboardVideoSettingSelect {
            id: modelSelect
            objectName: "storyboard-video-model-settings"
            showLead: !controls.squeezed
            fieldWidth: controls.squeezed ? controls.squeezedField : 0
            label: controls.model ? controls.model.modelLabel : ""
            lead: "视频模型："
            glyph: "✦"
            value: controls.model ? controls.model.modelValue : 0
            options: controls.model ? controls.model.modelOptions : []
            enabled: controls.model ? controls.model.enabled : false
            onChosen: (value) => controls.model.chooseModel(value)
        }
        StoryboardVideoSettingSelect {
            id: durationSelect
            objectName: "storyboard-video-duration-settings"
            showLead: !controls.squeezed
            fieldWidth: controls.squeezed ? controls.squeezedField : 0
            label: controls.model ? controls.model.durationLabel : ""
            lead: "时长："
            glyph: "◷"
            value: controls.model ? controls.model.durationValue : 0
            options: controls.model ? controls.model.durationOptions : []
            enabled: controls.model ? controls.model.enabled : false
            onChosen: (value) => controls.model.chooseDuration(value)
        }
    }

    Row {
        id: empty
        visible: !row.visible
        spacing: 6
        Text { text: "✦"; color: Theme.textMuted; font.pixelSize: 13 }
        Text {
            visible: !controls.model || controls.model.layout === "footer"
            text: controls.model ? controls.model.emptyText : "暂无可用视频设置"
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }
    }
}
