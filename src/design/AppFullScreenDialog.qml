import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

// Arbitrary content as a full-screen dialog (media viewers, full-screen editors).
T.Dialog {
    id: dialog

    default property alias body: holder.data
    property color backgroundColor: Theme.ink
    // Desktop windows have no system insets; kept for callers that pass it.
    property bool useSafeArea: true
    property var result: undefined
    signal finished(var result)

    function closeWith(value) {
        result = value;
        close();
    }

    parent: T.Overlay.overlay
    modal: true
    focus: true
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    closePolicy: T.Popup.CloseOnEscape
    onOpened: result = undefined
    onClosed: finished(result)

    background: Rectangle { color: dialog.backgroundColor }
    contentItem: Item { id: holder }
}
