import QtQuick
import Mozhou.Design
import Mozhou.Account

// The consent row of the sign-in form: while the agreements load a note, when they failed a retry, once loaded a
// checkbox with the two agreements as links (each opens its dialog).
Item {
    id: row

    required property AgreementConsentModel model
    property bool accepted: false
    // The neighbours in the form's tab order; inside, the check box and the two links (or the retry) in order.
    property Item previousTabItem: null
    property Item nextTabItem: null
    readonly property Item firstFocusItem: row.model.status === "loaded" ? box
                                         : row.model.status === "failed" ? retry : null
    readonly property Item lastFocusItem: row.model.status === "loaded" ? privacyLink
                                        : row.model.status === "failed" ? retry : null
    signal toggled(bool accepted)

    implicitWidth: 400
    implicitHeight: row.model.status === "loaded" ? loaded.implicitHeight
                  : row.model.status === "failed" ? failed.implicitHeight : loading.implicitHeight

    Text {
        id: loading
        objectName: "agreement-consent-loading"
        visible: row.model.status === "loading"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        topPadding: 8
        bottomPadding: 8
        text: "协议加载中…"
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.mutedText
    }

    Item {
        id: failed
        visible: row.model.status === "failed"
        width: parent.width
        implicitHeight: retry.implicitHeight
        Text {
            objectName: "agreement-consent-failure"
            anchors.left: parent.left
            anchors.right: retry.left
            anchors.verticalCenter: parent.verticalCenter
            text: "协议加载失败，请重试"
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.mutedText
            wrapMode: Text.Wrap
        }
        AppButton {
            id: retry
            objectName: "agreement-consent-retry"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            label: "重试"
            variant: "text"
            size: "medium"
            KeyNavigation.backtab: row.previousTabItem
            KeyNavigation.tab: row.nextTabItem
            onClicked: row.model.retry()
        }
    }

    Row {
        id: loaded
        visible: row.model.status === "loaded"
        width: parent.width
        spacing: 4

        AppCheckBox {
            id: box
            objectName: "agreement-consent-checkbox"
            anchors.verticalCenter: parent.verticalCenter
            checked: row.accepted
            Accessible.name: "我已阅读并同意用户协议和隐私政策"
            KeyNavigation.backtab: row.previousTabItem
            KeyNavigation.tab: userLink
            onToggled: row.toggled(checked)
        }

        Flow {
            width: parent.width - box.width - parent.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0

            Text {
                height: userLink.height
                verticalAlignment: Text.AlignVCenter
                text: "我已阅读并同意"
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.textMuted
            }
            AppButton {
                id: userLink
                objectName: "agreement-link-user_agreement"
                label: "用户协议"
                variant: "text"
                size: "medium"
                leftPadding: 2
                rightPadding: 2
                KeyNavigation.backtab: box
                KeyNavigation.tab: privacyLink
                onClicked: row.model.agreements.open("user_agreement")
            }
            Text {
                height: userLink.height
                verticalAlignment: Text.AlignVCenter
                text: "和"
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.textMuted
            }
            AppButton {
                id: privacyLink
                objectName: "agreement-link-privacy_policy"
                label: "隐私政策"
                variant: "text"
                size: "medium"
                leftPadding: 2
                rightPadding: 2
                KeyNavigation.backtab: userLink
                KeyNavigation.tab: row.nextTabItem
                onClicked: row.model.agreements.open("privacy_policy")
            }
        }
    }

    Loader {
        active: row.model.agreements.dialog !== null
        sourceComponent: AgreementDetailDialog {
            model: row.model.agreements.dialog
            onClosed: row.model.agreements.closed()
        }
    }
}
