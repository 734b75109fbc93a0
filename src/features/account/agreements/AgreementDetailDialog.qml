import QtQuick
import Mozhou.Design
import Mozhou.Account

// One agreement in the app's dialog: its name and version as the title once loaded, the sanitised HTML body, or
// the failure text with a retry. Opens itself; `closed` tells the owner it went away.
AppDialog {
    id: dialog

    required property AgreementDetailModel model

    title: model.title
    scrollable: false
    fullScreenWhenCompact: false
    useTactileSurface: true

    Component.onCompleted: open()

    Item {
        objectName: "agreement-detail-dialog"
        width: Math.min(672, dialog.maxFrameWidth - 2 * dialog.bodyPadding)
        height: Math.min(600, dialog.maxFrameHeight - 72 - 1 - 2 * dialog.bodyPadding)

        RichContentView {
            anchors.fill: parent
            status: dialog.model.status
            html: dialog.model.html
            failureView: Component {
                Item {
                    Column {
                        anchors.centerIn: parent
                        spacing: 12
                        Text {
                            objectName: "agreement-detail-failure"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "协议加载失败，请重试"
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            color: Theme.text
                        }
                        AppButton {
                            objectName: "agreement-detail-retry"
                            anchors.horizontalCenter: parent.horizontalCenter
                            label: "重试"
                            variant: "text"
                            size: "medium"
                            onClicked: dialog.model.retry()
                        }
                    }
                }
            }
        }
    }
}
