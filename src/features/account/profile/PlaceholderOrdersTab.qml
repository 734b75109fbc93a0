import QtQuick
import Mozhou.Design
import Mozhou.Account

// Stands in for the commerce feature's orders tab until it exists: loading, the failure with "重试", "暂无订单",
// plain order cards and the loading-more spinner.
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
        anchors.fill: parent
        visible: tab.controller.ordersView === "error"
        message: tab.controller.ordersError
        actionLabel: "重试"
        hasAction: true
        onAction: tab.controller.retryOrders()
    }
    AppEmptyState {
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
            delegate: Rectangle {
                required property var modelData
                width: list.width
                height: 72
                radius: 10
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 16
                    width: parent.width - 32
                    spacing: 6
                    Text {
                        width: parent.width
                        text: modelData.title
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Theme.text
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: modelData.orderNumber + "  " + modelData.amountText + "  " + modelData.statusText
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        color: Theme.textMuted
                        elide: Text.ElideRight
                    }
                }
            }
        }
        AppSpinner {
            visible: tab.controller.ordersLoadingMore
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24
            height: 24
        }
    }
}
