import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Account

// An order's detail: the rows keyed by label and the invoice action. Escape or the close button closes it.
T.Popup {
    id: dialog
    property OrderDetailController model
    // Set when "开发票" closes the dialog to open the invoice form in its place.
    property bool formFollows: false
    signal applyInvoice(var form)

    readonly property Item overlayItem: T.Overlay.overlay
    readonly property real screenWidth: overlayItem ? overlayItem.width : 0
    readonly property real screenHeight: overlayItem ? overlayItem.height : 0
    readonly property bool narrow: screenWidth < 600

    objectName: "profile-order-detail-dialog"
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(440, screenWidth - 32)
    height: Math.min(screenHeight - 32, frame.contentHeight + 40)
    padding: 20
    Component.onCompleted: open()
    onOpened: frame.forceActiveFocus()

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.72) }
    background: Rectangle {
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
    }

    contentItem: Flickable {
        id: frame
        AppVerticalWheel { flickable: frame }
        AppFocusReveal { flickable: frame }
        objectName: "profile-order-detail-frame"
        // Room around the content for the focus rings, which the clip would cut at the edges.
        contentHeight: body.implicitHeight + 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: body
            x: 4
            y: 4
            width: frame.width - 8
            spacing: 12
            Item {
                width: parent.width
                height: 40
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "订单详情"
                    font.family: Theme.fontFamily
                    font.pixelSize: 17
                    font.bold: true
                    color: Theme.text
                }
                AppIconButton {
                    objectName: "profile-order-detail-close"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "close"
                    tooltip: "关闭"
                    onClicked: dialog.close()
                }
            }
            AppLoadingIndicator {
                visible: dialog.model.view === "loading"
                width: parent.width
                height: 120
                size: 40
                label: "正在加载订单详情"
            }
            AppErrorState {
                objectName: "profile-order-detail-error"
                visible: dialog.model.view === "error"
                width: parent.width
                height: 180
                message: dialog.model.errorMessage
                actionLabel: "重试"
                hasAction: true
                onAction: dialog.model.retry()
            }
            Repeater {
                model: dialog.model.rows
                delegate: Item {
                    id: detailRow
                    required property var modelData
                    objectName: "profile-order-detail-row-" + modelData.label
                    width: body.width
                    height: dialog.narrow ? rowLabel.height + 2 + rowValue.height
                                          : Math.max(rowLabel.height, rowValue.height)
                    Text {
                        id: rowLabel
                        width: dialog.narrow ? parent.width : 78
                        text: detailRow.modelData.label
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        color: Theme.textMuted
                    }
                    Text {
                        id: rowValue
                        objectName: "value"
                        x: dialog.narrow ? 0 : 90
                        y: dialog.narrow ? rowLabel.height + 2 : 0
                        width: parent.width - x
                        horizontalAlignment: dialog.narrow ? Text.AlignLeft : Text.AlignRight
                        wrapMode: Text.WrapAnywhere
                        text: detailRow.modelData.value
                        font.family: detailRow.modelData.mono ? "monospace" : Theme.fontFamily
                        font.pixelSize: 13
                        font.bold: detailRow.modelData.strong
                        color: detailRow.modelData.colour.length > 0 ? detailRow.modelData.colour : Theme.text
                    }
                }
            }
            Item {
                visible: dialog.model.view === "data" && dialog.model.invoiceAction !== "none"
                width: parent.width
                height: 36
                InvoiceActionButton {
                    objectName: dialog.model.invoiceAction === "apply" ? "profile-invoice-action-apply"
                                                                        : "profile-invoice-action-download"
                    visible: dialog.model.invoiceAction === "apply" || dialog.model.invoiceAction === "download"
                    anchors.right: parent.right
                    label: dialog.model.invoiceActionText
                    fill: dialog.model.invoiceAction === "download" ? Theme.badgeSuccess : Theme.gold
                    labelColor: dialog.model.invoiceAction === "download" ? "#FFFFFF" : Theme.ink
                    hasAction: !dialog.model.downloading
                    onClicked: {
                        if (dialog.model.invoiceAction === "download") {
                            dialog.model.download();
                            return;
                        }
                        const form = dialog.model.createInvoiceForm(dialog.parent);
                        dialog.formFollows = form !== null;
                        dialog.close();
                        if (form)
                            dialog.applyInvoice(form);
                    }
                }
                Text {
                    objectName: "profile-invoice-action-note"
                    visible: !(dialog.model.invoiceAction === "apply" || dialog.model.invoiceAction === "download")
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: dialog.model.invoiceActionText
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    color: "#E6A23C"
                }
            }
        }
    }
}
