import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// The scrolling candidates of one source's page; asks for the next page near its end.
ListView {
    id: list

    required property PromptAssetPickerModel pickerModel
    property int highlightedIndex: 0

    signal candidateSelected(string refKey)
    signal candidateHighlighted(int index)

    objectName: "prompt-asset-candidate-list-" + pickerModel.shownSource
    clip: true
    model: pickerModel.rows
}
