import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

// Arbitrary content as a full-screen dialog (media viewers, full-screen editors).
T.Dialog {
    id: dialog
    // The keyboard goes back to the control that opened the dialog once it has closed.
    readonly property AppFocusReturn focusReturn: AppFocusReturn { popup: dialog }

    default property alias body: holder.data
    property color backgroundColor: Theme.ink
    // Desktop windows have no system insets; kept for callers that pass it.
    property bool useSafeArea: true
    property var closeValue: undefined
    signal finished(var value)

    function closeWith(value) {
        closeValue = value;
        close();
    }

    readonly property Item overlayItem: T.Overlay.overlay
    modal: true
    focus: true
    anchors.centerIn: T.Overlay.overlay
    width: overlayItem ? overlayItem.width : 0
    height: overlayItem ? overlayItem.height : 0
    padding: 0
    closePolicy: T.Popup.CloseOnEscape
    onOpened: closeValue = undefined
    onClosed: finished(closeValue)

    background: Rectangle { color: dialog.backgroundColor }
    contentItem: Item { id: holder }
}
