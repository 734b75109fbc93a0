import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script

// The narrow step: header, the two tabs, the model controls, the idea card or the upload zone, the editor card,
// and the button that moves on to step 2.
Item {
    id: panel

    property ScriptStepViewModel viewModel: null
    property bool canPick: false
    // The selected tab: "idea" every time the panel is made, whatever file is uploaded.
    property string tab: "idea"
    signal pickFileRequested()
    signal openEditorRequested()

    // A control reached by Tab below the fold scrolls into view.
    ScriptFocusReveal {
        flickable: scroll
        content: column
    }

    Flickable {
        id: scroll
        objectName: "workbench-script-mobile-scroll"
        AppVerticalWheel { flickable: scroll }
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: bar.top
        contentWidth: width
        contentHeight: column.implicitHeight + 18 + 24
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: 16
            y: 18
            width: scroll.width - 32
            spacing: 14

            Column {
                width: parent.width
                Text {
                    text: "第 1 / 4 步"
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    font.weight: Font.Bold
                    font.letterSpacing: 0.8
                    color: Theme.gold
                }
                Item { width: 1; height: 3 }
                Text {
                    width: parent.width
                    text: "把故事变成剧本"
                    font.family: Theme.fontFamily
                    font.pixelSize: 23
                    font.weight: Font.Bold
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 28.75
                    color: Theme.text
                    wrapMode: Text.Wrap
                }
                Item { width: 1; height: 4 }
                Text {
                    width: parent.width
                    text: "从一句想法开始，或导入已有剧本。"
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 18.0
                    color: Theme.textMuted
                    wrapMode: Text.Wrap
                }
                // 16 after the header: the column's 14 and these 2.
                Item { width: 1; height: 2 }
            }

            Rectangle {
                objectName: "workbench-script-mobile-tabs"
                width: parent.width
                height: 48
                radius: 12
                color: Theme.inputFill
                Row {
                    x: 4
                    y: 4
                    spacing: 4
                    ScriptStepTabChip {
                        objectName: "workbench-script-tab-idea"
                        width: (column.width - 12) / 2
                        label: "灵感生成"
                        iconName: "auto_awesome"
                        selected: panel.tab === "idea"
                        onClicked: panel.tab = "idea"
                    }
                    ScriptStepTabChip {
                        objectName: "workbench-script-tab-import"
                        width: (column.width - 12) / 2
                        label: "导入剧本"
                        iconName: "upload"
                        selected: panel.tab === "import"
                        onClicked: panel.tab = "import"
                    }
                }
            }

            ScriptModelControls {
                width: parent.width
                viewModel: panel.viewModel
                narrow: true
            }

            Loader {
                width: parent.width
                sourceComponent: panel.tab === "idea" ? ideaCard : uploadZone
            }

            ScriptEditorCard {
                width: parent.width
                controller: panel.viewModel ? panel.viewModel.scriptField : null
                canPolish: panel.viewModel !== null && panel.viewModel.polishEnabled
                onScriptEdited: (text) => panel.viewModel.editScript(text)
                onPolishRequested: panel.viewModel.polish()
                onOpenEditorRequested: panel.openEditorRequested()
                onCopyRequested: panel.viewModel.copyScript()
                onClearRequested: panel.viewModel.clearScript()
            }
        }
    }

    Component {
        id: ideaCard
        ScriptIdeaCard {
            controller: panel.viewModel ? panel.viewModel.ideaField : null
            buttonLabel: panel.viewModel ? panel.viewModel.narrowGenerateLabel : "生成剧本"
            loading: panel.viewModel !== null && panel.viewModel.generating
            canGenerate: panel.viewModel !== null && panel.viewModel.generateEnabled
            onIdeaEdited: (text) => panel.viewModel.editIdea(text, false)
            onGenerateRequested: panel.viewModel.generate()
        }
    }
    Component {
        id: uploadZone
        ScriptUploadZone {
            canImport: panel.viewModel !== null && panel.viewModel.importEnabled && panel.canPick
            hasFile: panel.viewModel !== null && panel.viewModel.hasUploadedFile
            fileName: panel.viewModel ? panel.viewModel.uploadedFileName : ""
            processing: panel.viewModel !== null && panel.viewModel.fileProcessing
            canRemove: panel.viewModel !== null && panel.viewModel.removeFileEnabled
            onImportRequested: panel.pickFileRequested()
            onRemoveRequested: panel.viewModel.removeFile()
        }
    }

    Rectangle {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 44 + 24
        color: Theme.ink
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }
        AppButton {
            objectName: "workbench-script-next"
            x: 16
            y: 12
            width: parent.width - 32
            height: 44
            label: "下一步 · 场景生成"
            iconName: "chevron_right"
            variant: "primary"
            size: "medium"
            hasAction: panel.viewModel !== null && panel.viewModel.nextStepEnabled
            onClicked: panel.viewModel.nextStep()
        }
    }
}
