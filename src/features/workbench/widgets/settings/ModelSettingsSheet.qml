import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// "视频生成设置": the project's video model, ratio, resolution and duration in four selects over a working copy.
// "确定" (or Enter) confirms the copy; "取消", Escape or a press outside closes with nothing. Opened through
// showModelSettingsSheet, which reads the answer from the model once the sheet has closed.
AppDialog {
    id: sheet

    property ModelSettingsSheetModel model: null
    readonly property bool wideSelects: layoutWidth >= 600

    objectName: "workbench-video-settings-sheet"
    title: "视频生成设置"
    defaultButton: confirmButton

    Column {
        objectName: "workbench-video-settings-sheet-content"
        width: 360
        spacing: 18

        VideoSettingsLabelledSelect {
            objectName: "workbench-video-model-select"
            width: parent.width
            label: "视频模型"
            placeholder: "选择视频模型"
            wide: sheet.wideSelects
            options: sheet.model ? sheet.model.modelOptions : []
            value: sheet.model ? sheet.model.modelValue : undefined
            onChosen: (value) => sheet.model.chooseModel(value)
        }
        VideoSettingsLabelledSelect {
            objectName: "workbench-video-ratio-select"
            width: parent.width
            label: "画面比例"
            placeholder: "选择视频画面比例"
            wide: sheet.wideSelects
            options: sheet.model ? sheet.model.ratioOptions : []
            value: sheet.model ? sheet.model.ratioValue : undefined
            onChosen: (value) => sheet.model.chooseRatio(value)
        }
        VideoSettingsLabelledSelect {
            objectName: "workbench-video-resolution-select"
            width: parent.width
            label: "清晰度"
            placeholder: "选择视频清晰度"
            wide: sheet.wideSelects
            options: sheet.model ? sheet.model.resolutionOptions : []
            value: sheet.model ? sheet.model.resolutionValue : undefined
            onChosen: (value) => sheet.model.chooseResolution(value)
        }
        VideoSettingsLabelledSelect {
            objectName: "workbench-video-duration-select"
            width: parent.width
            label: "时长"
            placeholder: "选择视频时长"
            wide: sheet.wideSelects
            options: sheet.model ? sheet.model.durationOptions : []
            value: sheet.model ? sheet.model.durationValue : undefined
            onChosen: (value) => sheet.model.chooseDuration(value)
        }
    }

    actions: [
        AppButton {
            objectName: "workbench-video-settings-cancel"
            label: "取消"
            variant: "text"
            size: "medium"
            onClicked: sheet.close()
        },
        AppButton {
            id: confirmButton
            objectName: "workbench-video-settings-confirm"
            label: "确定"
            variant: "primary"
            size: "medium"
            hasAction: sheet.model !== null && sheet.model.canConfirm
            onClicked: {
                sheet.model.confirm();
                sheet.close();
            }
        }
    ]
}
