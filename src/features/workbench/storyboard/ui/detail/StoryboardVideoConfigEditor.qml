import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// A shot's video model and duration, or the reason they are not offered ("视频设置加载中…", "暂无可用视频设置",
// "暂无可用视频模型", "视频设置加载失败").
Item {
    id: editor

    property var model: null
    // Passed to the controls: the width they may take (0: their own).
    property real availableWidth: 0
    readonly property string view: model ? model.view : "loading"

    objectName: "storyboard-video-config-editor"
    implicitWidth: view === "controls" ? controls.implicitWidth : message.implicitWidth
    readonly property real minimumWidth: view === "controls" ? controls.minimumWidth : message.implicitWidth
    implicitHeight: Math.max(controls.implicitHeight, message.implicitHeight)

    StoryboardVideoSettingsControls {
        id: controls
        anchors.verticalCenter: parent.verticalCenter
        visible: editor.view === "controls"
        availableWidth: editor.availableWidth
        model: editor.model ? editor.model.controls : null
    }
    Text {
        id: message
        objectName: "storyboard-video-config-" + editor.view
        anchors.verticalCenter: parent.verticalCenter
        visible: editor.view !== "controls"
        text: editor.model ? editor.model.message : "视频设置加载中…"
        color: editor.view === "error" ? Theme.danger : Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }
}
