import QtQuick
import Mozhou.Design
import Mozhou.Home

// "/work-detail/<id>": a bar with the back control, then the work's title, author, synopsis and episode titles, or
// the loading and failure views ("重试" asks again).
Rectangle {
    id: page
    objectName: "inspiration-detail-page"

    required property InspirationDetailPageModel controller

    color: Theme.ink

    Rectangle {
        id: bar
        width: parent.width
        height: 56
        color: Theme.ink
        AppIconButton {
            objectName: "inspiration-detail-page-back"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tooltip: "返回"
            onClicked: page.controller.back()
        }
    }

    AppLoadingIndicator {
        objectName: "inspiration-detail-page-loading"
        anchors.centerIn: parent
        visible: page.controller.status === "loading"
        size: 40
    }

    AppErrorState {
        objectName: "inspiration-detail-page-error"
        anchors.centerIn: parent
        visible: page.controller.status === "error"
        message: page.controller.errorMessage
        actionLabel: "重试"
        hasAction: true
        onAction: page.controller.retry()
    }

    Flickable {
        id: detailScroll
        AppVerticalWheel { flickable: detailScroll }
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        visible: page.controller.status === "data"
        contentWidth: width
        contentHeight: column.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Column {
            id: column
            x: 32
            width: parent.width - 64
            topPadding: 32
            bottomPadding: 32
            Text {
                objectName: "inspiration-detail-page-title"
                width: parent.width
                text: page.controller.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 24
                font.weight: Font.Bold
            }
            Item { width: 1; height: 12 }
            Text {
                text: page.controller.creatorName
                textFormat: Text.PlainText
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 15
            }
            Item { width: 1; height: 20 }
            Text {
                width: parent.width
                text: page.controller.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 15
                lineHeight: 1.5
            }
            Item { width: 1; height: 24; visible: episodeList.count > 0 }
            Repeater {
                id: episodeList
                model: page.controller.episodeTitles
                delegate: Text {
                    required property string modelData
                    height: 44
                    verticalAlignment: Text.AlignVCenter
                    text: modelData
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                }
            }
        }
    }
}
