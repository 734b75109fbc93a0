import QtQuick
import Mozhou.Design

// The loaded detail of a storyboard: its cover and prompt, until the detail editor takes this place.
AppDialog {
    id: dialog

    property var viewModel: null

    objectName: "storyboard-detail-dialog"
    title: viewModel ? viewModel.detailTitle : ""
    onClosed: viewModel.closeDetail()

    Column {
        width: Math.min(520, dialog.layoutWidth - 96)
        spacing: 12
        Rectangle {
            width: parent.width
            height: width * 9 / 16
            radius: 8
            color: "#201D19"
            clip: true
            StoryboardCardImage {
                anchors.fill: parent
                visible: dialog.viewModel && dialog.viewModel.detailCoverUrl.length > 0
                coverUrl: dialog.viewModel ? dialog.viewModel.detailCoverUrl : ""
            }
        }
        Text {
            objectName: "storyboard-detail-prompt"
            width: parent.width
            text: dialog.viewModel ? dialog.viewModel.detailPrompt : ""
            textFormat: dialog.viewModel && dialog.viewModel.detailPromptRich ? Text.RichText : Text.PlainText
            color: "#B9B1A3"
            font.family: Theme.fontFamily
            font.pixelSize: 13
            lineHeight: 1.58
            wrapMode: Text.Wrap
        }
    }

    actions: [
        AppButton {
            objectName: "storyboard-detail-close"
            label: "关闭"
            variant: "text"
            size: "medium"
            onClicked: dialog.viewModel.closeDetail()
        }
    ]
}
