import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script
import Mozhou.Workbench.Widgets

// The row of model pickers: a retry chip when the options failed, loading placeholders until the options and the
// context are known, else the text, image and video pickers. The narrow form leads with the style picker and
// scrolls sideways as one line.
Item {
    id: controls

    property ScriptStepViewModel viewModel: null
    property bool narrow: false
    // The wide row's width for the pickers; the text and image selects share what the video picker leaves, between
    // their least and their full width, so that the row fits beside the generate button at desktop widths.
    property real room: 0
    readonly property real selectWidth: Math.max(120, Math.min(280, (room - videoWidth - 2 * 8) / 2))
    property real videoWidth: 0

    implicitWidth: narrow ? 0 : row.implicitWidth
    implicitHeight: 34

    Component {
        id: stylePicker
        ScriptPickerTrigger {
            id: styleTrigger
            objectName: "workbench-script-style-picker"
            label: "选择画面风格"
            value: controls.viewModel ? controls.viewModel.styleLabel : ""
            iconName: "palette"
            hasAction: controls.viewModel !== null && controls.viewModel.styleEnabled
            onClicked: controls.viewModel.openStyleGallery(styleTrigger)
        }
    }

    Component {
        id: retryChip
        AppPressable {
            objectName: "workbench-script-model-options-retry"
            semanticLabel: "模型配置加载失败，重试"
            hasAction: controls.viewModel !== null && controls.viewModel.retryEnabled
            radius: 17
            onClicked: controls.viewModel.retryModelOptions()
            Rectangle {
                implicitWidth: retryRow.implicitWidth + 26
                implicitHeight: 34
                radius: 17
                color: Theme.inputFill
                border.width: 1
                border.color: Theme.border
                Row {
                    id: retryRow
                    anchors.centerIn: parent
                    spacing: 6
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 15
                        height: 15
                        size: 15
                        name: "error_outline"
                        color: Theme.statusError
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "模型配置加载失败"
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        color: Theme.text
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "重试"
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.ExtraBold
                        color: Theme.statusInfo
                    }
                }
            }
        }
    }

    Component {
        id: placeholders
        Row {
            spacing: 8
            ScriptPickerTrigger {
                objectName: "workbench-script-text-model-picker"
                label: "文本模型加载中"
                value: "模型加载中…"
                iconName: "psychology"
                hasAction: false
            }
            ScriptPickerTrigger {
                objectName: "workbench-script-image-model-picker"
                label: "图片模型加载中"
                value: "模型加载中…"
                iconName: "image"
                hasAction: false
            }
            ScriptPickerTrigger {
                objectName: "workbench-script-video-settings-picker"
                label: "视频模型加载中"
                value: "模型加载中…"
                iconName: "movie"
                hasAction: false
            }
        }
    }

    Component {
        id: pickers
        Row {
            spacing: 8
            Loader {
                sourceComponent: controls.narrow ? narrowText : wideText
            }
            Loader {
                sourceComponent: controls.narrow ? narrowImage : wideImage
            }
            Loader {
                id: video
                sourceComponent: controls.narrow ? narrowVideo : wideVideo
            }
            Binding {
                target: controls
                property: "videoWidth"
                value: video.width
            }
        }
    }

    // Narrow: a chip with the settings' summary that opens the model settings sheet; wide: the settings panel.
    Component {
        id: narrowVideo
        ScriptPickerTrigger {
            id: videoTrigger
            objectName: "workbench-script-video-settings-picker"
            label: "选择视频生成设置"
            value: controls.viewModel.videoSummary
            iconName: "movie"
            hasAction: controls.viewModel.videoEnabled
            onClicked: controls.viewModel.openVideoSettingsSheet(videoTrigger)
        }
    }
    Component {
        id: wideVideo
        VideoSettingsPanel {
            objectName: "workbench-script-video-settings-picker"
            model: controls.viewModel.videoSettings
        }
    }

    Component {
        id: wideText
        AppSelectField {
            objectName: "workbench-script-text-model-picker"
            width: controls.selectWidth
            maxWidth: controls.selectWidth
            hint: "选择文本模型"
            leadingIconName: "psychology"
            options: controls.viewModel.textModelOptions
            value: controls.viewModel.textModelValue
            hasHandler: controls.viewModel.textModelEnabled
            enabled: hasHandler
            onChosen: (value) => controls.viewModel.selectTextModel(value)
        }
    }
    Component {
        id: wideImage
        AppSelectField {
            objectName: "workbench-script-image-model-picker"
            width: controls.selectWidth
            maxWidth: controls.selectWidth
            hint: "选择图片模型"
            leadingIconName: "image"
            options: controls.viewModel.imageModelOptions
            value: controls.viewModel.imageModelValue
            hasHandler: controls.viewModel.imageModelEnabled
            enabled: hasHandler
            onChosen: (value) => controls.viewModel.selectImageModel(value)
        }
    }
    Component {
        id: narrowText
        AppSelect {
            objectName: "workbench-script-text-model-picker"
            y: 2
            hint: "选择文本模型"
            options: controls.viewModel.textModelOptions
            value: controls.viewModel.textModelValue
            hasHandler: controls.viewModel.textModelEnabled
            enabled: hasHandler
            onChosen: (value) => controls.viewModel.selectTextModel(value)
        }
    }
    Component {
        id: narrowImage
        AppSelect {
            objectName: "workbench-script-image-model-picker"
            y: 2
            hint: "选择图片模型"
            options: controls.viewModel.imageModelOptions
            value: controls.viewModel.imageModelValue
            hasHandler: controls.viewModel.imageModelEnabled
            enabled: hasHandler
            onChosen: (value) => controls.viewModel.selectImageModel(value)
        }
    }

    Flickable {
        id: line
        objectName: controls.narrow ? "workbench-script-mobile-model-controls" : ""
        anchors.fill: parent
        contentWidth: row.implicitWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentWidth > width
        clip: controls.narrow

        Row {
            id: row
            spacing: 8
            Loader {
                active: controls.narrow
                visible: active
                sourceComponent: stylePicker
            }
            Loader {
                sourceComponent: !controls.viewModel ? null
                               : controls.viewModel.modelRow === "retry" ? retryChip
                               : controls.viewModel.modelRow === "loading" ? placeholders : pickers
            }
        }
    }

    AppSidewaysWheel {
        flickable: line
    }

    ScriptFocusReveal {
        flickable: line
        content: row
    }
}
