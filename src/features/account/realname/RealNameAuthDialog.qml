import QtQuick
import Mozhou.Design
import Mozhou.Account

// "实名认证": the verified identity, or the form that submits the real name and the ID number.
AppDialog {
    id: dialog

    required property RealNameAuthDialogController controller

    title: "实名认证"
    scrollable: true
    // Enter submits the form (Escape closes, as the close policy says).
    defaultButton: submitButton

    onOpened: {
        Qt.callLater(() => { if (dialog.visible) dialog.controller.firstFrameShown(); });
        if (dialog.controller.view === "form") {
            form.focusedOnce = true;
            nameField.focusEditor();
        }
    }
    onClosed: dialog.controller.dismissed()
    Component.onCompleted: dialog.controller.toastContext = dialog.contentItem

    Connections {
        target: dialog.controller
        function onCloseRequested(verified) { dialog.closeWith(verified ? true : undefined); }
        // The form arrives after the status: its first field takes the focus then.
        function onChanged() {
            if (dialog.opened && dialog.controller.view === "form" && !form.focusedOnce) {
                form.focusedOnce = true;
                nameField.focusEditor();
            }
        }
    }

    Item {
        objectName: "real-name-dialog-content"
        // A column of 360 in the wide forms; edge to edge on narrow windows, as wide as the sheet.
        width: dialog.edgeToEdge ? dialog.maxFrameWidth - 2 * dialog.bodyPadding : 360
        height: dialog.controller.view === "loading" ? loading.implicitHeight
              : dialog.controller.view === "error" ? 160
              : dialog.controller.view === "verified" ? verifiedView.implicitHeight
              : form.implicitHeight

        AppLoadingIndicator {
            id: loading
            objectName: "real-name-loading"
            visible: dialog.controller.view === "loading"
            width: parent.width
            compact: true
            size: 40
            label: "正在获取认证状态"
        }

        AppErrorState {
            objectName: "real-name-error"
            visible: dialog.controller.view === "error"
            width: parent.width
            height: 160
            message: dialog.controller.errorMessage
        }

        Column {
            id: verifiedView
            objectName: "real-name-verified"
            visible: dialog.controller.view === "verified"
            width: parent.width
            spacing: 4

            Text {
                objectName: "real-name-verified-headline"
                text: dialog.controller.verifiedHeadline
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
                color: dialog.controller.verified ? Theme.gold : Theme.textMuted
            }
            Item { width: 1; height: 8 }
            Text {
                objectName: "real-name-verified-name"
                text: dialog.controller.realNameLine
                font.family: Theme.fontFamily
                font.pixelSize: 14
                color: Theme.text
            }
            Text {
                objectName: "real-name-verified-id"
                text: dialog.controller.idCardLine
                font.family: Theme.fontFamily
                font.pixelSize: 14
                color: Theme.text
            }
            Text {
                objectName: "real-name-verified-at"
                visible: dialog.controller.verifiedAtLine.length > 0
                text: dialog.controller.verifiedAtLine
                font.family: Theme.fontFamily
                font.pixelSize: 14
                color: Theme.text
            }
        }

        Column {
            id: form
            property bool focusedOnce: false
            objectName: "real-name-form"
            visible: dialog.controller.view === "form"
            width: parent.width
            spacing: 0

            Text {
                width: parent.width
                text: "为使用 AI 生成功能，需完成实名认证。认证信息仅用于合规审核，不会公开。"
                font.family: Theme.fontFamily
                font.pixelSize: 12
                lineHeight: 1.4
                color: Theme.textMuted
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 16 }
            AppTextField {
                id: nameField
                objectName: "real-name-name-input"
                width: parent.width
                size: "medium"
                variant: "standard"
                label: "姓名"
                hint: "请输入真实姓名"
                controller: dialog.controller.nameController
                validator: (text) => dialog.controller.validateRealName(text)
            }
            Item { width: 1; height: 12 }
            AppTextField {
                id: idField
                objectName: "real-name-id-input"
                width: parent.width
                size: "medium"
                variant: "standard"
                label: "身份证号"
                hint: "请输入 18 位身份证号"
                controller: dialog.controller.idCardController
                validator: (text) => dialog.controller.validateIdCardNumber(text)
            }
            Item { width: 1; height: reason.visible ? 12 : 0 }
            Text {
                id: reason
                objectName: "real-name-reject-reason"
                visible: dialog.controller.rejectReasonLine.length > 0
                width: parent.width
                text: dialog.controller.rejectReasonLine
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.statusError
                wrapMode: Text.Wrap
            }
        }
    }

    actions: [
        AppButton {
            objectName: "real-name-cancel"
            visible: dialog.controller.offersSubmit
            label: "取消"
            variant: "text"
            size: "medium"
            hasAction: !dialog.controller.submitting
            onClicked: dialog.close()
        },
        AppButton {
            id: submitButton
            objectName: "real-name-submit"
            visible: dialog.controller.offersSubmit
            label: "提交认证"
            variant: "primary"
            size: "medium"
            loading: dialog.controller.submitting
            onClicked: dialog.controller.submit()
        },
        AppButton {
            objectName: "real-name-close"
            visible: !dialog.controller.offersSubmit
            label: "关闭"
            variant: "text"
            size: "medium"
            onClicked: dialog.close()
        }
    ]
}
