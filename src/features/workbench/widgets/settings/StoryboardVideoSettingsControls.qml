import QtQuick
import Mozhou.Design

// A storyboard's video model and duration, side by side (22 apart in the footer layout, 12 in the compact one), or
// "暂无可用视频设置" when the catalogue has no usable model.
Item {
    id: controls

    property var model: null

    implicitWidth: model && model.hasModels ? row.implicitWidth : empty.implicitWidth
    implicitHeight: Math.max(row.implicitHeight, empty.implicitHeight)

    Row {
        id: row
        visible: controls.model && controls.model.hasModels
        spacing: controls.model ? controls.model.spacing : 22

        StoryboardVideoSettingSelect {
            objectName: "storyboard-video-model-settings"
            label: controls.model ? controls.model.modelLabel : ""
            lead: "视频模型："
            glyph: "✦"
            value: controls.model ? controls.model.modelValue : 0
            options: controls.model ? controls.model.modelOptions : []
            enabled: controls.model ? controls.model.enabled : false
            onChosen: (value) => controls.model.chooseModel(value)
        }
        StoryboardVideoSettingSelect {
            objectName: "storyboard-video-duration-settings"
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
