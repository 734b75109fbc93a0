import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script
import Mozhou.Workbench.Widgets

// The wide composer: the idea field over one row of the upload control, the style and model pickers and the
// generate button.
Item {
    id: panel

    property ScriptStepViewModel viewModel: null
    property bool canPick: false
    signal pickFileRequested()

    objectName: "workbench-script-reference-composer"
    implicitHeight: 228

    BoxShadow {
        target: surface
        color: Theme.alpha("black", 0.35)
        blurRadius: 24
        offsetY: 8
        radius: surface.radius
    }

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: 18
        color: Theme.surface
        border.width: 1
        border.color: Theme.alpha("white", 0.08)
    }

    AssetMentionTextField {
        id: idea
        inputKey: "workbench-idea-input"
        x: 14
        y: 14
        width: panel.width - 28
        height: panel.height - 28 - 50
        sourceKind: "personalAssets"
        fetchSource: panel.viewModel ? panel.viewModel.mentionCandidates : null
        controller: panel.viewModel ? panel.viewModel.ideaField : null
        tokens: panel.viewModel ? panel.viewModel.ideaReferences : []
        hint: "请输入您的创意描述、故事梗概或任意想法，AI 将为您生成完整剧本..."
        textSize: 17
        textWeight: Font.DemiBold
        lineHeight: 1.75
        onEdited: (text, tokens) => panel.viewModel.editIdeaWithMentions(text, tokens)
    }

    Item {
        id: bottomRow
        x: 14
        width: panel.width - 28
        height: 40
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14

        Flickable {
            id: group
            objectName: "workbench-script-composer-row"
            anchors.left: parent.left
            anchors.right: generate.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            height: 40
            contentWidth: groupRow.implicitWidth
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentWidth > width
            clip: true

            Row {
                id: groupRow
                y: 3
                spacing: 8

                Loader {
                    id: upload
                    active: panel.viewModel && !panel.viewModel.hasUploadedFile
                    visible: active
                    sourceComponent: ScriptUploadButton {
                        hasAction: panel.viewModel.uploadEnabled && panel.canPick
                        onClicked: panel.pickFileRequested()
                    }
                }
                Loader {
                    id: fileChip
                    active: panel.viewModel && panel.viewModel.hasUploadedFile
                    visible: active
                    sourceComponent: UploadedScriptFileChip {
                        fileName: panel.viewModel.uploadedFileName
                        processing: panel.viewModel.fileProcessing
                        canRemove: panel.viewModel.removeFileEnabled
                        onRemoveRequested: panel.viewModel.removeFile()
                    }
                }
                ScriptPickerTrigger {
                    id: stylePicker
                    objectName: "workbench-script-style-picker"
                    label: "选择画面风格"
                    value: panel.viewModel ? panel.viewModel.styleLabel : ""
                    iconName: "palette"
                    hasAction: panel.viewModel !== null && panel.viewModel.styleEnabled
                    onClicked: panel.viewModel.openStyleGallery(stylePicker)
                }
                ScriptModelControls {
                    viewModel: panel.viewModel
                    narrow: false
                    // What is left beside the button once the upload control and the style picker have theirs.
                    room: group.width - (upload.active ? upload.width : fileChip.width) - stylePicker.width
                          - 2 * groupRow.spacing
                }
            }
        }

        AppSidewaysWheel {
            objectName: "workbench-script-composer-row-wheel"
            flickable: group
            fadeColor: Theme.surface
        }

        ScriptFocusReveal {
            flickable: group
            content: groupRow
        }

        AppButton {
            id: generate
            objectName: "workbench-generate-script"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            label: panel.viewModel ? panel.viewModel.wideGenerateLabel : "生成剧本"
            iconName: "bolt"
            variant: "secondary"
            size: "small"
            hasAction: panel.viewModel !== null && panel.viewModel.generateEnabled
            loading: panel.viewModel !== null && panel.viewModel.wideGenerateProgress
            loadingIndicatorKey: "workbench-script-generation-loading"
            onClicked: panel.viewModel.generate()
        }
    }
}
