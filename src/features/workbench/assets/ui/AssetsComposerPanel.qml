import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Assets

// The wide page's left column: the copy history (given by the page) over the regeneration composer, with the
// request field, the upload of a script file, the style chip, the image model control and "重新生成". Once the copy
// has storyboards the field shows the read-only text and the controls are disabled. The model decides; this file
// places.
Item {
    id: panel

    property AssetsComposerModel model: null
    // The copy history list (the page gives it; it belongs to the script step).
    property Component history: null
    // The script file picker: pick(), then picked(name, bytes).
    property QtObject filePicker: null
    property Item dialogContext: panel

    readonly property bool editable: model !== null && !model.readOnly

    Connections {
        target: panel.filePicker
        ignoreUnknownSignals: true
        function onPicked(name, bytes) {
            if (panel.model)
                panel.model.importScriptFile(name, bytes);
        }
    }

    Loader {
        id: historyBox
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: composer.top
        anchors.bottomMargin: 16
        sourceComponent: panel.history
    }

    Rectangle {
        id: composer
        objectName: "workbench-assets-regeneration-composer"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 236
        radius: 18
        color: Theme.surface
        border.width: 1
        border.color: Theme.alpha("white", 0.08)

        AssetMentionTextField {
            id: request
            inputKey: "workbench-assets-regeneration-input"
            x: 12
            y: 12
            width: composer.width - 24
            height: composer.height - 24 - controls.height - 10
            sourceKind: "projectPromptAssets"
            projectId: panel.model ? panel.model.projectId : 0
            scriptCopyId: panel.model ? panel.model.scriptCopyId : 0
            fetchSource: panel.model ? panel.model.mentionCandidates : null
            controller: panel.model ? panel.model.field : null
            tokens: panel.model && panel.editable ? panel.model.requestMentions : []
            readOnly: !panel.editable
            hint: "请输入对当前剧本的修改要求…"
            textSize: 13
            onEdited: (text, tokens) => { if (panel.editable) panel.model.editRequest(text, tokens) }
        }

        Flow {
            id: controls
            x: 12
            width: composer.width - 24
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            spacing: 8

            AppIconButton {
                objectName: "workbench-assets-add-primary"
                iconName: "upload"
                tooltip: "上传剧本文件"
                size: 34
                color: hasAction ? Theme.text : Theme.textMuted
                hasAction: panel.model !== null && panel.model.uploadEnabled && panel.filePicker !== null
                onClicked: panel.filePicker.pick()
            }
            AssetsMenuChip {
                id: styleChip
                objectName: "workbench-assets-style-menu"
                width: Math.min(implicitWidth, controls.width - 42)
                label: panel.model ? panel.model.styleName : ""
                hasAction: panel.editable
                onClicked: panel.model.openStyleMenu(styleChip)
            }
            Loader {
                active: panel.model !== null && panel.model.imageModelOptions.length > 0
                visible: active
                sourceComponent: AppSelect {
                    objectName: "workbench-assets-image-model-menu"
                    width: Math.min(280, controls.width)
                    hint: "选择图片模型"
                    emptyLabel: "暂无可选项"
                    options: panel.model.imageModelOptions
                    value: panel.model.imageModelValue
                    hasHandler: panel.editable
                    enabled: panel.editable
                    onChosen: (value) => panel.model.chooseImageModel(String(value))
                }
            }
            Loader {
                active: panel.model !== null && panel.model.imageModelOptions.length === 0
                visible: active
                sourceComponent: AssetsMenuChip {
                    objectName: "workbench-assets-image-model-menu"
                    width: Math.min(implicitWidth, controls.width)
                    label: panel.model.imageModelName
                    caption: "图片"
                    hasAction: false
                }
            }
            AppButton {
                objectName: "workbench-assets-regenerate-script"
                label: "重新生成"
                iconName: "bolt"
                variant: "secondary"
                size: "small"
                hasAction: panel.model !== null && panel.model.regenerateEnabled
                onClicked: panel.model.regenerate()
            }
        }
    }

    // The regeneration's price, asked before anything is spent.
    Loader {
        active: panel.model !== null && panel.model.confirmOpen
        sourceComponent: AppConfirmDialog {
            objectName: "workbench-assets-regenerate-confirm"
            title: "确认重新生成剧本？"
            message: panel.model.confirmMessage
            confirmLabel: "确认生成"
            destructive: true
            Component.onCompleted: open()
            onAnswered: (confirmed) => panel.model.answerConfirm(confirmed)
        }
    }
}
