import QtQuick
import Mozhou.Design

// Shown while a storyboard's detail loads.
StoryboardDetailDialogFrame {
    objectName: "storyboard-detail-loading-dialog"
    title: "分镜详情"
    body: Component {
        Item {
            AppLoadingIndicator {
                objectName: "storyboard-detail-loading"
                anchors.centerIn: parent
                label: "正在加载分镜详情"
                size: 40
            }
        }
    }
}
