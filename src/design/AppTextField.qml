import QtQuick
import Mozhou.Design

// The one-line preset (names, titles, codes).
AppTextInput {
    minLines: 1
    maxLines: 1
    expands: false
    readOnly: false
    textInputAction: "done"
}
