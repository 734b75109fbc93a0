import QtQuick
import Mozhou.Design

// A question with "取消" and a confirm button; emits answered(true) only for the confirm button.
AppDialog {
    id: confirm

    property string message
    property string confirmLabel: "确认"
    property bool destructive: false
    signal answered(bool confirmed)

    // Enter answers with the confirm button, Escape (the close policy) as not confirmed.
    defaultButton: okButton
    // A question taller than the window scrolls inside the body.
    scrollable: true
    fullScreenWhenCompact: false
    useTactileSurface: false

    AppConfirmModel { id: answer }

    onClosed: confirm.answered(answer.closed())

    Text {
        objectName: "app-confirm-message"
        // Wraps at its own width, so the alert dialog can size itself to the question, and never wider than the
        // body of the widest frame the dialog may take (the desktop frame is 368).
        width: Math.min(implicitWidth, 400, confirm.maxFrameWidth - 2 * confirm.bodyPadding)
        text: confirm.message
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 14
        color: Theme.text
        // At word boundaries where there are any, else anywhere: a question in Chinese has no spaces to break at.
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
    }

    actions: [
        AppButton {
            objectName: "app-confirm-cancel"
            label: "取消"
            variant: "text"
            size: "medium"
            onClicked: { answer.cancel(); confirm.closeWith(false); }
        },
        AppButton {
            id: okButton
            objectName: "app-confirm-ok"
            label: confirm.confirmLabel
            variant: confirm.destructive ? "danger" : "primary"
            size: "medium"
            onClicked: { answer.confirm(); confirm.closeWith(true); }
        }
    ]
}
