import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Account

// The invoice request of a paid order: type, title, tax number (company only), the fixed form and a remark. While
// it submits nothing can be changed and it cannot be closed.
T.Popup {
    id: form
    property InvoiceFormController model

    readonly property Item overlayItem: T.Overlay.overlay
    readonly property real screenWidth: overlayItem ? overlayItem.width : 0
    readonly property real screenHeight: overlayItem ? overlayItem.height : 0
    readonly property bool narrow: screenWidth < 600
    readonly property bool busy: model && model.submitting

    objectName: "profile-invoice-dialog"
    modal: true
    dim: true
    focus: true
    closePolicy: busy ? T.Popup.NoAutoClose : T.Popup.CloseOnEscape
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(440, screenWidth - 32)
    height: Math.min(screenHeight - 32, body.implicitHeight + 40)
    padding: 20
    Component.onCompleted: open()
    onOpened: titleInput.input.forceActiveFocus(Qt.TabFocusReason)

    Connections {
        target: form.model
        function onCloseRequested() { form.close() }
    }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.72) }
    background: Rectangle {
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
    }

    component FormRow: Item {
        id: formRow
        property string label
        property bool topAligned: false
        default property alias field: holder.data
        width: body.width
        height: form.narrow ? rowLabel.height + 4 + holder.height : Math.max(rowLabel.height, holder.height)
        Text {
            id: rowLabel
            y: form.narrow || formRow.topAligned ? 0 : (holder.height - height) / 2
            text: formRow.label
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: Theme.textMuted
        }
        Item {
            id: holder
            x: form.narrow ? 0 : 84
            y: form.narrow ? rowLabel.height + 4 : 0
            width: parent.width - x
            height: childrenRect.height
        }
    }

    component FormInput: Rectangle {
        property alias text: input.text
        property alias placeholder: hint.text
        property alias input: input
        property int limit: 100
        property bool multiline: false
        width: parent ? parent.width : 0
        height: multiline ? 60 : 36
        radius: 8
        color: Theme.inputFill
        border.width: input.activeFocus ? 1 : 0
        border.color: Theme.gold
        opacity: enabled ? 1 : 0.6
        TextEdit {
            id: input
            anchors.fill: parent
            anchors.margins: 9
            enabled: parent.enabled
            wrapMode: parent.multiline ? TextEdit.Wrap : TextEdit.NoWrap
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: Theme.text
            activeFocusOnTab: true
            clip: true
            Keys.onReturnPressed: (event) => { if (parent.multiline) event.accepted = false; else form.model.submit() }
            // Tab and Shift+Tab move on, as in a one-line field: a tab character has no place in these texts.
            Keys.onTabPressed: {
                const next = input.nextItemInFocusChain(true);
                if (next && next !== input)
                    next.forceActiveFocus(Qt.TabFocusReason);
            }
            Keys.onBacktabPressed: {
                const previous = input.nextItemInFocusChain(false);
                if (previous && previous !== input)
                    previous.forceActiveFocus(Qt.BacktabFocusReason);
            }
        }
        AppFocusRing {
            shown: input.activeFocus
            controlRadius: 8
        }
        Text {
            id: hint
            anchors.fill: input
            visible: input.text.length === 0
            font: input.font
            color: Theme.textSubtle
        }
    }

    contentItem: Column {
        id: body
        spacing: 14
        Item {
            width: parent.width
            height: 32
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "开发票"
                font.family: Theme.fontFamily
                font.pixelSize: 17
                font.bold: true
                color: Theme.text
            }
            AppIconButton {
                objectName: "profile-invoice-close"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                tooltip: "关闭"
                hasAction: !form.busy
                onClicked: form.close()
            }
        }
        FormRow {
            objectName: "invoice-type-row"
            label: "发票类型"
            Row {
                spacing: 8
                Repeater {
                    model: [{ key: "personal", label: "个人" }, { key: "company", label: "企业" }]
                    delegate: AppButton {
                        required property var modelData
                        objectName: "invoice-type-" + modelData.key
                        label: modelData.label
                        size: "small"
                        variant: form.model.type === modelData.key ? "primary" : "outline"
                        hasAction: !form.busy
                        onClicked: form.model.chooseType(modelData.key)
                    }
                }
            }
        }
        FormRow {
            objectName: "invoice-title-row"
            label: "发票抬头"
            FormInput {
                objectName: "invoice-title-input"
                id: titleInput
                enabled: !form.busy
                placeholder: form.model.type === "company" ? "请输入公司名称" : "请输入姓名"
                text: form.model.title
                input.onTextChanged: { form.model.title = input.text; if (input.text !== form.model.title) input.text = form.model.title }
            }
        }
        FormRow {
            objectName: "invoice-tax-row"
            visible: form.model.type === "company"
            label: "税号"
            FormInput {
                objectName: "invoice-tax-input"
                enabled: !form.busy
                placeholder: "请输入纳税人识别号"
                text: form.model.taxNo
                input.onTextChanged: { form.model.taxNo = input.text; if (input.text !== form.model.taxNo) input.text = form.model.taxNo }
            }
        }
        FormRow {
            objectName: "invoice-form-row"
            label: "发票形式"
            Text {
                text: "电子发票"
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.text
            }
        }
        FormRow {
            objectName: "invoice-remark-row"
            label: "备注"
            topAligned: true
            FormInput {
                objectName: "invoice-remark-input"
                multiline: true
                enabled: !form.busy
                placeholder: "选填"
                text: form.model.remark
                input.onTextChanged: { form.model.remark = input.text; if (input.text !== form.model.remark) input.text = form.model.remark }
            }
        }
        Row {
            objectName: "invoice-dialog-footer"
            anchors.right: parent.right
            spacing: 8
            AppButton {
                objectName: "invoice-cancel"
                label: "取消"
                variant: "outline"
                size: "small"
                hasAction: !form.busy
                onClicked: form.close()
            }
            InvoiceActionButton {
                objectName: "invoice-submit"
                label: form.busy ? "提交中…" : "提交"
                fill: Theme.gold
                gradientTo: Theme.goldLight
                hasAction: !form.busy
                onClicked: form.model.submit()
            }
        }
    }
}
