import QtQuick
import Mozhou.Design
import Mozhou.Account

// The SMS sign-in form: a card of at most 440 wide with the title, the close button, the failure notice, the three
// inputs, the sign-in button and the consent row. Everything it decides comes from its controller.
Rectangle {
    id: form

    required property SmsLoginFormController controller
    // The width of the window the form is centred in.
    property real windowWidth: 1280

    readonly property real maxCardWidth: windowWidth < 520 ? Math.max(0, Math.min(440, windowWidth - 32)) : 440

    objectName: "login-form"
    width: maxCardWidth
    implicitHeight: body.implicitHeight + 48
    height: implicitHeight
    radius: 14
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    // Enter in any of the inputs signs in, while the sign-in button is enabled.
    function submitFromKeyboard() {
        if (submit.enabled) form.controller.pressSubmit();
    }

    function focusField(key) {
        if (key === "mobile") phone.focusEditor();
        else if (key === "code") code.focusEditor();
        else if (key === "invite") invite.focusEditor();
    }

    Connections {
        target: form.controller
        function onFocusRequested(key) { form.focusField(key); }
        function onFocusCleared() { form.forceActiveFocus(); }
    }

    Column {
        id: body
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 0

        Item {
            width: parent.width
            height: Math.max(title.implicitHeight, closeButton.height)
            Text {
                id: title
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: "登录"
                font.family: Theme.fontFamily
                font.pixelSize: 20
                font.weight: Font.Bold
                color: Theme.text
            }
            LoginCloseButton {
                id: closeButton
                objectName: "login-close"
                KeyNavigation.backtab: consent.lastFocusItem ? consent.lastFocusItem : submit
                KeyNavigation.tab: phone.editorItem
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                onClicked: form.controller.close()
            }
        }
        Item { width: 1; height: 20 }

        AppErrorNotice {
            objectName: "login-error-notice"
            visible: form.controller.errorMessage.length > 0
            width: parent.width
            message: form.controller.errorMessage
        }
        Item { width: 1; height: form.controller.errorMessage.length > 0 ? 14 : 0 }

        LoginTextField {
            id: phone
            width: parent.width
            editorKey: "login-phone"
            controller: form.controller.phone
            label: "手机号"
            hint: "请输入手机号"
            inputMethodHints: Qt.ImhDialableCharactersOnly
            error: form.controller.state.mobileError
            previousTabItem: closeButton
            nextTabItem: code.editorItem
            onSubmitted: form.submitFromKeyboard()
        }
        Item { width: 1; height: 16 }
        LoginTextField {
            id: code
            width: parent.width
            editorKey: "login-code"
            controller: form.controller.code
            label: "验证码"
            hint: "请输入验证码"
            inputMethodHints: Qt.ImhDigitsOnly
            error: form.controller.state.codeError
            previousTabItem: phone.editorItem
            nextTabItem: code.trailingItem
            onSubmitted: form.submitFromKeyboard()
            trailing: Component {
                SmsCodeButton {
                    objectName: "login-send-code"
                    KeyNavigation.backtab: code.editorItem
                    KeyNavigation.tab: invite.editorItem
                    enabled: form.controller.codeButtonEnabled
                    label: form.controller.codeButtonLabel
                    onClicked: form.controller.pressSendCode()
                }
            }
        }
        Item { width: 1; height: 16 }
        LoginTextField {
            id: invite
            width: parent.width
            editorKey: "login-invite"
            controller: form.controller.invite
            label: "邀请码（选填）"
            hint: "代理商邀请码，可不填"
            error: form.controller.state.inviteError
            previousTabItem: code.trailingItem
            nextTabItem: submit
            onSubmitted: form.submitFromKeyboard()
        }
        Item { width: 1; height: 24 }
        LoginSubmitButton {
            id: submit
            objectName: "login-submit"
            KeyNavigation.backtab: invite.editorItem
            KeyNavigation.tab: consent.firstFocusItem ? consent.firstFocusItem : closeButton
            width: parent.width
            loading: form.controller.submitLoading
            onClicked: form.controller.pressSubmit()
        }
        Item { width: 1; height: 8 }
        AgreementConsentRow {
            id: consent
            objectName: "login-consent"
            previousTabItem: submit
            nextTabItem: closeButton
            width: parent.width
            model: form.controller.consent
            accepted: form.controller.state.consentAccepted
            onToggled: (value) => form.controller.setConsentAccepted(value)
        }
    }
}
