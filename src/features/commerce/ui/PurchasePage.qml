import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Commerce

// The add-on purchase page: a modal over the current screen, the catalogue on one side, the payment panel with the
// code on the other. Every decision is the page controller's; closing it in any way stops following the purchase.
T.Popup {
    id: page
    objectName: "purchase-page"

    // Made by the opener (AppShellController.createPurchasePage); the page owns it from then on.
    property PurchasePageController pageModel

    readonly property Item overlayItem: T.Overlay.overlay
    readonly property real screenWidth: overlayItem ? overlayItem.width : 0
    readonly property real screenHeight: overlayItem ? overlayItem.height : 0
    readonly property bool compact: screenWidth < 600
    readonly property color wechatGreen: Theme.badgeSuccess
    readonly property color alipayGold: Theme.gold
    readonly property color methodColor: pageModel && pageModel.payMethod === "alipay" ? alipayGold : wechatGreen

    modal: true
    dim: true
    focus: true
    // A tap on the barrier does not close the page; Escape does.
    closePolicy: T.Popup.CloseOnEscape
    padding: 0
    anchors.centerIn: T.Overlay.overlay
    width: compact ? screenWidth : Math.min(900, screenWidth - 48)
    height: compact ? screenHeight : Math.min(screenHeight - 48, Math.max(560, Math.min(640, screenHeight - 48)))
    onOpened: if (packageList) packageList.focusSelected()
    // Crossing 600 makes the panels again; the keyboard starts over on the selected package of the new ones.
    onCompactChanged: if (opened) Qt.callLater(() => { if (page.packageList) page.packageList.focusSelected() })
    onClosed: if (pageModel) pageModel.close()

    T.Overlay.modal: Rectangle {
        objectName: "purchase-page-barrier"
        color: Qt.rgba(0, 0, 0, 0.72)
    }

    background: Rectangle {
        color: Theme.surface
        radius: page.compact ? 0 : 12
        border.width: page.compact ? 0 : 1
        border.color: Theme.border
    }

    contentItem: Item {
        id: body
        readonly property bool row: !page.compact && width >= 700
        Keys.onReturnPressed: payButton.clicked()
        Keys.onEnterPressed: payButton.clicked()

        // Compact: one scrolling column.
        Flickable {
            id: compactColumn
            AppVerticalWheel { flickable: compactColumn }
            visible: page.compact
            anchors.fill: parent
            contentHeight: compactContent.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: compactContent
                width: compactColumn.width
                Loader { width: parent.width; active: page.compact; sourceComponent: catalogPanel }
                Rectangle { width: parent.width; height: 1; color: Theme.border }
                Loader { width: parent.width; active: page.compact; sourceComponent: paymentPanel }
            }
        }

        GridLayout {
            visible: !page.compact
            anchors.fill: parent
            flow: body.row ? GridLayout.LeftToRight : GridLayout.TopToBottom
            rows: body.row ? 1 : 3
            columns: body.row ? 3 : 1
            rowSpacing: 0
            columnSpacing: 0
            Loader {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: body.row ? -1 : body.height / 2
                active: !page.compact
                sourceComponent: catalogPanel
            }
            Rectangle {
                Layout.preferredWidth: body.row ? 1 : body.width
                Layout.preferredHeight: body.row ? body.height : 1
                color: Theme.border
            }
            Flickable {
                id: paymentScroll
                AppVerticalWheel { flickable: paymentScroll }
                Layout.preferredWidth: body.row ? 260 : body.width
                Layout.fillHeight: true
                Layout.preferredHeight: body.row ? -1 : body.height / 2
                contentHeight: paymentLoader.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Loader {
                    id: paymentLoader
                    width: paymentScroll.width
                    active: !page.compact
                    sourceComponent: paymentPanel
                }
            }
        }

        // Tab never leaves the focused control out of sight in a scrolling column.
        AppFocusReveal { flickable: compactColumn }
        AppFocusReveal { flickable: paymentScroll }

        AppIconButton {
            id: closeButton
            objectName: "purchase-page-close"
            anchors.top: parent.top
            anchors.topMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 12
            iconName: "close"
            tooltip: "关闭"
            size: 22
            onClicked: page.close()
        }
    }

    // Reached from the panels so Tab walks packages, method, pay and close in visual order.
    property Item packageList: null
    property Item payButton: null

    Component {
        id: catalogPanel
        ColumnLayout {
            id: catalog
            spacing: 0
            Item { Layout.preferredHeight: page.compact ? 18 : 24 }
            ListView {
                id: list
                objectName: "addon-package-list"
                AppVerticalWheel { flickable: list }
                Layout.fillWidth: true
                Layout.fillHeight: !page.compact
                Layout.preferredHeight: page.compact ? contentHeight : -1
                Layout.leftMargin: page.compact ? 16 : 26
                Layout.rightMargin: page.compact ? 16 : 32
                visible: count > 0
                interactive: !page.compact
                clip: true
                spacing: 12
                model: page.pageModel ? page.pageModel.packages : null
                activeFocusOnTab: true
                keyNavigationEnabled: false
                Component.onCompleted: page.packageList = list
                function focusSelected() { list.forceActiveFocus(Qt.TabFocusReason) }
                Keys.onDownPressed: page.pageModel.moveSelection(1)
                Keys.onRightPressed: page.pageModel.moveSelection(1)
                Keys.onUpPressed: page.pageModel.moveSelection(-1)
                Keys.onLeftPressed: page.pageModel.moveSelection(-1)
                currentIndex: page.pageModel ? page.pageModel.packages.indexOfKey(page.pageModel.selectedKey) : -1
                delegate: AddonPackageCard {
                    required property string key
                    required property string name
                    required property string remark
                    required property string price
                    required property string validity
                    required property string points
                    width: ListView.view.width
                    objectName: "addon-package-card-" + key
                    packageName: name
                    packageRemark: remark
                    priceText: price
                    validityText: validity
                    pointsText: points
                    selected: page.pageModel.selectedKey === key
                    focused: list.activeFocus && selected
                    enabled: !page.pageModel.busy
                    onTapped: page.pageModel.selectPackage(key)
                }
            }
            Item { Layout.preferredHeight: 16; visible: list.count > 0 }
            Rectangle {
                objectName: "addon-purchase-rules"
                visible: list.count > 0
                Layout.fillWidth: true
                Layout.leftMargin: page.compact ? 16 : 26
                Layout.rightMargin: page.compact ? 16 : 32
                Layout.preferredHeight: rules.implicitHeight + 24
                radius: 8
                color: Theme.alpha(Theme.gold, 0.08)
                border.width: 1
                border.color: Theme.alpha(Theme.gold, 0.25)
                Column {
                    id: rules
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 4
                    Text {
                        text: "加购包使用规则"
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.gold
                    }
                    Repeater {
                        model: ["可叠加购买多个包，每个包独立计时", "多个加购包按购买时间先进先出（FIFO）", "到期未用完自动清零"]
                        delegate: Text {
                            required property string modelData
                            width: rules.width
                            wrapMode: Text.Wrap
                            text: "• " + modelData
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            color: Theme.textMuted
                        }
                    }
                }
            }
            RowLayout {
                visible: page.pageModel && page.pageModel.catalogMessage.length > 0
                Layout.topMargin: 12
                Layout.leftMargin: page.compact ? 16 : 26
                spacing: 8
                Text {
                    objectName: "addon-catalog-message"
                    text: page.pageModel ? page.pageModel.catalogMessage : ""
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: page.pageModel && page.pageModel.catalogFailed ? Theme.danger : Theme.textMuted
                }
                AppButton {
                    objectName: "addon-catalog-retry"
                    visible: page.pageModel && page.pageModel.catalogFailed && !page.pageModel.busy
                    label: "重试"
                    variant: "text"
                    size: "small"
                    onClicked: page.pageModel.retryCatalog()
                }
            }
            Item { Layout.preferredHeight: page.compact ? 20 : 24 }
        }
    }

    Component {
        id: paymentPanel
        Column {
            id: panel
            readonly property var model: page.pageModel
            readonly property string phase: model ? model.phase : "idle"
            padding: 20
            topPadding: 40
            spacing: 0
            readonly property real innerWidth: width - leftPadding - rightPadding

            // Account row.
            Row {
                width: panel.innerWidth
                spacing: 10
                Rectangle {
                    width: 44
                    height: 44
                    radius: 22
                    color: Theme.gold
                    clip: true
                    Text {
                        anchors.centerIn: parent
                        visible: avatarImage.status !== Image.Ready
                        text: panel.model ? panel.model.accountInitial : ""
                        color: "white"
                        font.family: Theme.fontFamily
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                    }
                    Image {
                        id: avatarImage
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectCrop
                        readonly property string address: panel.model ? panel.model.accountAvatar : ""
                        source: address.length === 0 ? "" : (address.startsWith("http") ? address : "qrc:/" + address)
                    }
                }
                Column {
                    width: panel.innerWidth - 54
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "payment-account-name"
                        width: parent.width
                        text: panel.model ? panel.model.accountName : ""
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Theme.text
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "payment-account-uid"
                        text: panel.model ? panel.model.accountUid : ""
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        color: Theme.textMuted
                    }
                }
            }
            Item { width: 1; height: 22 }
            Text {
                objectName: "payment-amount"
                width: panel.innerWidth
                horizontalAlignment: Text.AlignRight
                text: panel.model ? panel.model.amountText : "—"
                font.family: Theme.fontFamily
                font.pixelSize: 28
                font.bold: true
                color: Theme.gold
            }
            Item { width: 1; height: 20 }

            // Success replaces everything below the amount.
            Column {
                visible: panel.phase === "success"
                width: panel.innerWidth
                spacing: 0
                Rectangle {
                    objectName: "payment-success-state"
                    width: parent.width
                    height: 188
                    radius: 8
                    color: Theme.alpha(Theme.badgeSuccess, 0.12)
                    Column {
                        anchors.centerIn: parent
                        spacing: 8
                        Rectangle {
                            objectName: "payment-success-icon"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 72
                            height: 72
                            radius: 36
                            color: Theme.badgeSuccess
                            AppIcon { anchors.centerIn: parent; name: "check"; size: 40; color: "white" }
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "支付成功"
                            font.family: Theme.fontFamily
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                            color: Theme.badgeSuccess
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "积分已到账"
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            color: Theme.textMuted
                        }
                    }
                }
                Item { width: 1; height: 14 }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "支付已完成，你可以关闭此窗口。"
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    color: Theme.textMuted
                }
                Item { width: 1; height: 8; visible: warning.visible }
                Text {
                    id: warning
                    objectName: "payment-partial-refresh-warning"
                    visible: panel.model && panel.model.message.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    text: panel.model ? panel.model.message : ""
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.bold: true
                    color: "#E6A23C"
                }
            }

            Column {
                visible: panel.phase !== "success"
                width: panel.innerWidth
                spacing: 0

                Rectangle {
                    objectName: "payment-confirmation-deferred"
                    visible: panel.phase === "confirmationDeferred"
                    width: parent.width
                    height: 216
                    radius: 8
                    color: Theme.alpha("#E6A23C", 0.12)
                    Column {
                        anchors.centerIn: parent
                        width: parent.width - 24
                        spacing: 8
                        AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "schedule"; size: 52; color: "#E6A23C" }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "支付结果确认中"
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                        Text {
                            width: parent.width
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            text: "我们会在你返回应用时自动核对，请勿重复付款"
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            color: Theme.textMuted
                        }
                        Text {
                            visible: text.trim().length > 0
                            width: parent.width
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            text: panel.model ? panel.model.message : ""
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            font.bold: true
                            color: "#E6A23C"
                        }
                    }
                }

                Rectangle {
                    objectName: (panel.model && panel.model.payMethod === "alipay" ? "alipay" : "wechat") + "-app-payment"
                    visible: panel.phase !== "confirmationDeferred" && panel.model && panel.model.appPayment
                    width: parent.width
                    height: 216
                    radius: 8
                    color: Theme.alpha(page.methodColor, 0.12)
                    Column {
                        anchors.centerIn: parent
                        spacing: 10
                        AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "open_in_new"; size: 64; color: page.methodColor }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "将跳转至" + (panel.model && panel.model.payMethod === "alipay" ? "支付宝" : "微信") + "完成付款"
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                    }
                }

                Rectangle {
                    id: codeBox
                    objectName: "payment-code-box"
                    visible: panel.phase !== "confirmationDeferred" && panel.model && !panel.model.appPayment
                    width: parent.width
                    height: panel.model ? panel.model.codeSize : 188
                    radius: 8
                    color: Theme.ink
                    PaymentCodeArea {
                        objectName: "payment-code-area"
                        visible: text.length > 0
                        anchors.centerIn: parent
                        width: codeBox.height
                        height: codeBox.height
                        text: panel.model ? panel.model.codeUrl : ""
                    }
                    Column {
                        objectName: "payment-code-placeholder"
                        visible: !panel.model || panel.model.codeUrl.length === 0
                        anchors.centerIn: parent
                        spacing: 8
                        AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "qr_code"; size: Math.min(144, codeBox.height - 44); color: Theme.textSubtle }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            objectName: "payment-code-hint"
                            visible: text.length > 0
                            text: panel.model ? panel.model.codeHint : ""
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            color: Theme.textMuted
                        }
                    }
                }

                Item { width: 1; height: 14; visible: scanLine.visible }
                Text {
                    id: scanLine
                    visible: panel.model && !panel.model.appPayment
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    textFormat: Text.StyledText
                    // Styled text folds runs of spaces: the two around "微信" are kept as non-breaking ones.
                    text: "支持 <b><font color=\"" + page.alipayGold + "\">支付宝</font></b><b><font color=\""
                          + page.wechatGreen + "\">&nbsp;&nbsp;微信&nbsp;&nbsp;</font></b>扫码支付"
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    color: Theme.textMuted
                }
                Item { width: 1; height: 14 }

                PaymentMethodSelector {
                    width: parent.width
                    method: panel.model ? panel.model.payMethod : "wechat"
                    enabled: panel.model && !panel.model.busy
                    onChosen: (name) => panel.model.choosePayMethod(name)
                }
                Item { width: 1; height: 12 }

                T.Button {
                    id: pay
                    objectName: "payment-pay-button"
                    width: parent.width
                    height: 38
                    enabled: panel.model && panel.model.payEnabled
                    focusPolicy: Qt.StrongFocus
                    Component.onCompleted: page.payButton = pay
                    onClicked: if (enabled) panel.model.pay()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    Accessible.name: contentItem.text
                    contentItem: Text {
                        text: panel.model ? panel.model.payLabel : ""
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: "white"
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    background: Rectangle {
                        radius: 8
                        color: page.methodColor
                        opacity: pay.enabled ? (pay.down ? 0.85 : 1) : 0.5
                        AppFocusRing { shown: pay.visualFocus; controlRadius: 8 }
                    }
                }

                Item { width: 1; height: 8; visible: errorText.visible }
                Text {
                    id: errorText
                    objectName: "payment-error-text"
                    visible: panel.model && panel.model.message.length > 0 && panel.phase !== "confirmationDeferred"
                    width: parent.width
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    text: panel.model ? panel.model.message : ""
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.bold: true
                    color: Theme.danger
                }
            }
        }
    }
}
