import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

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

    // A row was chosen; the owner looks the candidate up with loader's candidateByRefKey.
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
}
