import QtQuick
import Mozhou.Design
import Mozhou.Account

// The personal centre's orders: loading, the failure with "重试", "暂无订单", or one card per order; a card opens
// the order's detail (one at a time), and the detail's "开发票" opens the invoice form.
Item {
    id: tab

    required property ProfilePageController controller

    implicitHeight: tab.controller.ordersView === "data" ? list.implicitHeight + 48 : 320

    AppLoadingIndicator {
        anchors.centerIn: parent
        visible: tab.controller.ordersView === "loading"
        size: 40
    }
    AppErrorState {
        objectName: "profile-orders-error"
        anchors.fill: parent
        visible: tab.controller.ordersView === "error"
        message: tab.controller.ordersError
        actionLabel: "重试"
        hasAction: true
        onAction: tab.controller.retryOrders()
    }
    AppEmptyState {
        objectName: "profile-orders-empty"
        anchors.fill: parent
        visible: tab.controller.ordersView === "empty"
        iconName: "receipt"
        title: "暂无订单"
    }
    Column {
        id: list
        visible: tab.controller.ordersView === "data"
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 12

        Repeater {
            model: tab.controller.orders
            delegate: OrderCard {
                width: list.width
                onOpened: tab.openDetail(orderId, this)
            }
        }
        AppSpinner {
            visible: tab.controller.ordersLoadingMore
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24
            height: 24
        }
    }

    // The card whose detail (or invoice form) is open: the keyboard goes back to it when that closes.
    property Item returnFocusTo: null

    function openDetail(orderId, card) {
        const detail = tab.controller.openOrderDetail(orderId, tab);
        if (!detail)
            return;
        tab.returnFocusTo = card;
        detailDialog.createObject(tab, { model: detail });
    }
    function restoreFocus() {
        if (tab.returnFocusTo && tab.returnFocusTo.visible)
            tab.returnFocusTo.forceActiveFocus(Qt.OtherFocusReason);
    }

    Component {
        id: detailDialog
        OrderDetailDialog {
            onClosed: {
                tab.controller.orderDetailClosed();
                if (!formFollows)
                    tab.restoreFocus();
                destroy();
            }
            onApplyInvoice: (form) => formDialog.createObject(tab, { model: form })
        }
    }
    Component {
        id: formDialog
        InvoiceRequestForm {
            onClosed: {
                tab.restoreFocus();
                destroy();
            }
        }
    }
}
