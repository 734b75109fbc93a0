import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Account

// The account-cancellation dialog: the consequences to acknowledge, then the SMS code that makes it final. Opens
// itself and closes when its controller says so; nothing closes it while the cancellation is being submitted.
AppDialog {
    id: dialog

    required property AccountCancellationController controller
    readonly property var st: controller.state

    objectName: "account-cancel-dialog"
    title: "注销账号"
    scrollable: true
    fullScreenWhenCompact: false
    useTactileSurface: false
    closePolicy: T.Popup.NoAutoClose

    headerTrailing: Component {
        AppIconButton {
            objectName: "account-cancel-close"
            iconName: "close"
            tooltip: "关闭"
            color: Theme.textMuted
            hasAction: dialog.controller.closeEnabled
            onClicked: dialog.controller.close()
        }
    }

    Component.onCompleted: open()

    Connections {
        target: dialog.controller
        function onClosedChanged() { if (dialog.controller.closed) dialog.close(); }
        // The code step opens with its field focused.
        function onStateChanged() {
            if (dialog.controller.state.atCodeStep && !codeField.focusedOnce) {
                codeField.focusedOnce = true;
                codeField.focusEditor();
            }
        }
    }

    Shortcut {
        sequences: [StandardKey.Cancel, StandardKey.Back]
        context: Qt.WindowShortcut
        enabled: dialog.opened
        onActivated: dialog.controller.dismiss()
    }

    Column {
        id: content
        width: Math.min(520, dialog.maxFrameWidth - 2 * dialog.bodyPadding)
        spacing: 0

        // The consequences step.
        Column {
            width: parent.width
            visible: !dialog.st.atCodeStep
            spacing: 0

            Text {
                width: parent.width
                text: "注销确认后账号将立即注销，无法撤销。注销完成后手机号可重新注册并使用原 UID，但原账号历史数据不恢复。"
                font.family: Theme.fontFamily
                font.pixelSize: 14
                lineHeight: 1.4
                color: Theme.text
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 16 }
            Column {
                width: parent.width
                spacing: 12
                Repeater {
                    model: dialog.controller.notes
                    delegate: Rectangle {
                        id: note
                        required property string modelData
                        required property int index
                        objectName: "account-cancel-note-" + (index + 1)
                        width: content.width
                        height: Math.max(noteText.implicitHeight, 20) + 20
                        radius: 8
                        color: Theme.raisedSurface
                        border.width: 1
                        border.color: Theme.border
                        Rectangle {
                            id: badge
                            x: 12
                            y: 10 + (noteText.lineCount > 1 ? 0 : (noteText.implicitHeight - 20) / 2)
                            width: 20
                            height: 20
                            radius: 10
                            color: Theme.alpha(Theme.gold, 0.24)
                            Text {
                                anchors.centerIn: parent
                                text: note.index + 1
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                                font.weight: Font.Bold
                                color: Theme.gold
                            }
                        }
                        Text {
                            id: noteText
                            x: badge.x + badge.width + 12
                            y: 10
                            width: parent.width - x - 12
                            text: note.modelData
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            lineHeight: 1.4
                            color: Theme.text
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
            Item { width: 1; height: 12 }
            AppCheckBox {
                id: acknowledge
                objectName: "account-cancel-acknowledge"
                width: parent.width
                label: "我已了解注销影响，并确认继续申请注销账号。"
                checked: dialog.st.acknowledged
                enabled: !dialog.st.loadingPhone
                onToggled: dialog.controller.setAcknowledged(checked)
            }
            Item { width: 1; height: dialog.st.loadingPhone ? 8 : 0 }
            AppLoadingIndicator {
                objectName: "account-cancel-loading"
                visible: dialog.st.loadingPhone
                width: parent.width
                compact: true
                label: "正在获取账号信息"
                size: 40
            }
            Item { width: 1; height: dialog.controller.noticeError.length > 0 ? 8 : 0 }
            AppInlineNotice {
                objectName: "account-cancel-error"
                visible: dialog.controller.noticeError.length > 0
                width: parent.width
                tone: "danger"
                size: "regular"
                message: dialog.controller.noticeError
                actionLabel: "重试"
                hasAction: !dialog.st.loadingPhone
                onAction: dialog.controller.pressContinue()
            }
        }

        // The code step.
        Column {
            width: parent.width
            visible: dialog.st.atCodeStep
            spacing: 0

            Text {
                width: parent.width
                text: "验证码将发送到当前账号绑定的手机号："
                font.family: Theme.fontFamily
                font.pixelSize: 14
                color: Theme.text
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 8 }
            Rectangle {
                objectName: "account-cancel-phone"
                width: parent.width
                height: phoneText.implicitHeight + 20
                radius: 8
                color: Theme.raisedSurface
                Text {
                    id: phoneText
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: dialog.st.phone
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
            }
            Item { width: 1; height: 16 }
            Item {
                width: parent.width
                height: Math.max(codeField.implicitHeight, sendButton.y + sendButton.height)
                AppTextField {
                    id: codeField
                    property bool focusedOnce: false
                    objectName: "account-cancel-code"
                    width: parent.width - sendButton.width - 12
                    size: "medium"
                    variant: "standard"
                    controller: dialog.controller.code
                    label: "短信验证码"
                    hint: "请输入 4-6 位数字验证码"
                    inputMethodHints: Qt.ImhDigitsOnly
                    inputValidator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
                    maxLength: 6
                    counterText: ""
                    enabled: !dialog.st.submitting
                    error: dialog.controller.codeFieldError
                }
                AppButton {
                    id: sendButton
                    objectName: "account-cancel-send"
                    x: parent.width - width
                    y: 22
                    label: dialog.controller.sendLabel
                    variant: "secondary"
                    size: "medium"
                    hasAction: dialog.controller.sendEnabled
                    loading: dialog.st.sendingCode
                    onClicked: dialog.controller.pressSendCode()
                }
            }
            Item { width: 1; height: dialog.controller.noticeError.length > 0 ? 12 : 0 }
            AppInlineNotice {
                objectName: "account-cancel-code-error"
                visible: dialog.controller.noticeError.length > 0
                width: parent.width
                tone: "danger"
                size: "regular"
                message: dialog.controller.noticeError
                hasAction: false
            }
        }
    }

    actions: [
        AppButton {
            objectName: "account-cancel-dismiss"
            label: "取消"
            variant: "secondary"
            size: "medium"
            hasAction: dialog.controller.dismissEnabled
            onClicked: dialog.controller.cancel()
        },
        AppButton {
            objectName: dialog.st.atCodeStep ? "account-cancel-confirm" : "account-cancel-continue"
            label: dialog.st.atCodeStep ? "永久注销" : "继续注销"
            variant: "danger"
            size: "medium"
            hasAction: dialog.st.atCodeStep ? dialog.controller.confirmEnabled : dialog.controller.continueEnabled
            loading: dialog.st.atCodeStep ? dialog.st.submitting : dialog.st.loadingPhone
            onClicked: dialog.st.atCodeStep ? dialog.controller.pressConfirm() : dialog.controller.pressContinue()
        }
    ]
}
