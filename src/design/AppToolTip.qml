import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

T.ToolTip {
    id: control
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 6
    delay: 500
    padding: 6
    leftPadding: 8
    rightPadding: 8
    implicitWidth: Math.min(320, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    // A control taken out of its window while its hover delay runs (a page swapped out under the pointer, a Loader
    // letting it go) would open the tip with no window to open in: the delay ends with the window.
    AppTipWindowGuard {
        popup: control
    }

    contentItem: Text {
        text: control.text
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.text
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        color: Theme.raisedSurface
        border.color: Theme.border
        border.width: 1
        radius: 4
    }
}
