import QtQuick
import Mozhou.Design

// Shown when a storyboard's detail failed to load; its button closes the dialog.
StoryboardDetailDialogFrame {
    id: failure
    objectName: "storyboard-detail-failure-dialog"
    title: "分镜详情"
    body: Component {
        Item {
            AppErrorState {
                objectName: "storyboard-detail-failure"
                anchors.centerIn: parent
                message: "分镜详情加载失败"
                actionLabel: "关闭"
                hasAction: true
                onAction: failure.closeRequested()
            }
        }
    }
}
