import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// The content of the floating candidate panel: optional source and kind chips over the candidate list of the
// editor's loader. The owner places it (at most 320 high) and handles keys; the picker reports hover and choice.
Item {
    id: picker

    // The editor's MentionCandidateLoader.
    property QtObject loader: null
    // The text after "@".
    property string keyword: ""
    property bool showFilters: false
    property int highlightedIndex: 0
    readonly property alias model: pickerModel

    // A row was chosen; the owner looks the candidate up with the loader's candidateByRefKey.
    signal candidateSelected(string refKey)
    // The pointer entered row `index`, or a chip reset the highlight (index 0).
    signal candidateHighlighted(int index)

    implicitWidth: 320
    implicitHeight: 320

    PromptAssetPickerModel {
        id: pickerModel
        loader: picker.loader
        keyword: picker.keyword
        showFilters: picker.showFilters
        onHighlightReset: picker.candidateHighlighted(0)
    }

    Column {
        id: filters
        width: picker.width
        visible: picker.showFilters
        height: visible ? implicitHeight : 0

        Row {
            leftPadding: 10
            topPadding: 8
            bottomPadding: 8
            spacing: 6
            PromptAssetChip {
                objectName: "prompt-asset-source-scriptCopy"
                label: "副本资产"
                selected: pickerModel.source === "scriptCopy"
                onClicked: pickerModel.chooseSource("scriptCopy")
            }
            PromptAssetChip {
                objectName: "prompt-asset-source-personalLibrary"
                label: "个人资产"
                selected: pickerModel.source === "personalLibrary"
                onClicked: pickerModel.chooseSource("personalLibrary")
            }
        }
        Rectangle { width: filters.width; height: 1; color: Theme.border }
        Row {
            leftPadding: 10
            topPadding: 8
            bottomPadding: 8
            spacing: 6
            Repeater {
                model: [{ "kind": "character", "label": "人物" }, { "kind": "scene", "label": "场景" },
                        { "kind": "prop", "label": "道具" }]
                delegate: PromptAssetChip {
                    required property var modelData
                    objectName: "prompt-asset-kind-" + modelData.kind
                    label: modelData.label
                    selected: pickerModel.kind === modelData.kind
                    onClicked: pickerModel.chooseKind(modelData.kind)
                }
            }
        }
        Rectangle { width: filters.width; height: 1; color: Theme.border }
    }

    Item {
        id: results
        anchors.top: filters.bottom
        width: picker.width
        height: Math.max(0, picker.height - filters.height)

        PromptAssetCandidateList {
            anchors.fill: parent
            visible: pickerModel.resultState === "list"
            pickerModel: pickerModel
            highlightedIndex: picker.highlightedIndex
            onCandidateSelected: (refKey) => picker.candidateSelected(refKey)
            onCandidateHighlighted: (index) => picker.candidateHighlighted(index)
        }

        Text {
            objectName: "prompt-asset-candidates-empty"
            anchors.centerIn: parent
            visible: pickerModel.resultState === "empty"
            text: "暂无可用资产"
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.textMuted
        }

        AppSpinner {
            objectName: "prompt-asset-candidates-loading"
            anchors.centerIn: parent
            width: 20
            height: 20
            visible: pickerModel.resultState === "loading"
        }
    }
}
