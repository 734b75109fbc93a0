import QtQuick
import Mozhou.Design

// The multi-line preset (descriptions, prompts, scripts, ideas): 3 to 6 lines unless it expands.
AppTextInput {
    size: "medium"
    autofocus: false
    error: ""
    minLines: expands ? 0 : 3
    maxLines: expands ? 0 : 6
    textInputAction: "newline"
    inputMethodHints: Qt.ImhMultiLine
}
