import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Script

// The video generation settings: a model and the ratio, resolution and duration it offers. "确定" (or Enter)
// applies them; "取消", Escape or a press outside changes nothing.
T.Popup {
    id: sheet

    function openFor(step) {
        settings.open(step);
        open();
    }

    objectName: "workbench-script-video-settings-sheet"
    parent: T.Overlay.overlay
    modal: true
    focus: true
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: Math.min(360, parent ? parent.width - 32 : 360)
    // The template popup has no implicit size of its own.
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 20
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    ScriptVideoSettingsModel { id: settings }

    T.Overlay.modal: Rectangle { color: Theme.alpha("black", 0.6) }

    background: Rectangle {
        radius: 16
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
    }

    contentItem: FocusScope {
        implicitHeight: column.implicitHeight
        Keys.onReturnPressed: { settings.apply(); sheet.close(); }
        Keys.onEnterPressed: { settings.apply(); sheet.close(); }

        Column {
            id: column
            width: parent.width
            spacing: 14

            Text {
                text: "视频生成设置"
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
                color: Theme.text
            }
            Repeater {
                model: [
                    { key: "model", label: "视频模型" },
                    { key: "ratio", label: "画面比例" },
                    { key: "resolution", label: "清晰度" },
                    { key: "duration", label: "时长" }
                ]
                Row {
                    required property var modelData
                    spacing: 12
                    visible: field.options.length > 0
                    Text {
                        width: 64
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.modelData.label
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        color: Theme.textMuted
                    }
                    AppSelectField {
                        id: field
                        objectName: "workbench-script-video-settings-" + parent.modelData.key
                        width: column.width - 76
                        maxWidth: width
                        hint: parent.modelData.label
                        options: parent.modelData.key === "model" ? settings.modelOptions
                               : parent.modelData.key === "ratio" ? settings.ratioOptions
                               : parent.modelData.key === "resolution" ? settings.resolutionOptions
                               : settings.durationOptions
                        value: parent.modelData.key === "model" ? settings.modelValue
                             : parent.modelData.key === "ratio" ? settings.ratioValue
                             : parent.modelData.key === "resolution" ? settings.resolutionValue
                             : settings.durationValue
                        onChosen: (value) => {
                            const key = parent.modelData.key;
                            if (key === "model") settings.chooseModel(value);
                            else if (key === "ratio") settings.chooseRatio(value);
                            else if (key === "resolution") settings.chooseResolution(value);
                            else settings.chooseDuration(value);
                        }
                    }
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                AppButton {
                    objectName: "workbench-script-video-settings-cancel"
                    label: "取消"
                    variant: "outline"
                    size: "small"
                    onClicked: sheet.close()
                }
                AppButton {
                    objectName: "workbench-script-video-settings-apply"
                    label: "确定"
                    variant: "primary"
                    size: "small"
                    hasAction: settings.canApply
                    onClicked: {
                        settings.apply();
                        sheet.close();
                    }
                }
            }
        }
    }
}
