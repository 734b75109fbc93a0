import QtQuick
import Mozhou.Design

// From 600 px on: the prompt panel (its width from the workspace's table) beside the production board, a framed
// column of a header bar with the step moves, the scrolling card board and a footer bar.
Item {
    id: workspace

    property var viewModel: null

    objectName: "workbench-storyboard-target-layout"

    StoryboardPromptPanel {
        id: panel
        x: 0
        y: 0
        width: workspace.viewModel ? workspace.viewModel.promptPanelWidth : 220
        height: workspace.height
        viewModel: workspace.viewModel
    }

    Item {
        id: production
        objectName: "workbench-storyboard-production-board"
        x: panel.width + (workspace.viewModel ? workspace.viewModel.paneGap : 18)
        width: workspace.width - x
        height: workspace.height

        // Drawn again under the scrolling board on every frame: a flat middle, not a rounded rectangle, costs that.
        AppPanelSurface {
            anchors.fill: parent
            radius: 8
            color: "#171512"
            borderColor: "#3C372E"
        }

        Item {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            height: 68
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                AppIcon {
                    name: "movie"
                    size: 20
                    width: 20
                    height: 20
                    color: Theme.gold
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: "分镜生产画布"
                    width: Math.max(0, header.width - 18 - 28 - buttons.width - 36)
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                    font.weight: 800
                    elide: Text.ElideRight
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                AppButton {
                    objectName: "workbench-storyboard-back"
                    label: "上一步"
                    iconName: "arrow_back"
                    variant: "secondary"
                    size: "small"
                    onClicked: workspace.viewModel.goToAssets()
                }
                AppButton {
                    objectName: "workbench-storyboard-next"
                    label: "下一步：视频预览"
                    variant: "primary"
                    size: "small"
                    onClicked: workspace.viewModel.goToPreview()
                }
            }
        }

        StoryboardCardBoard {
            id: board
            objectName: "workbench-storyboard-board-scroll"
            anchors.top: header.bottom
            anchors.bottom: footer.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            viewModel: workspace.viewModel
            wide: true
        }

        Item {
            id: footer
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 72
            AppButton {
                objectName: "workbench-storyboard-preview"
                anchors.right: parent.right
                anchors.rightMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                label: "视频预览"
                variant: "secondary"
                size: "small"
                onClicked: workspace.viewModel.goToPreview()
            }
        }
    }
}
