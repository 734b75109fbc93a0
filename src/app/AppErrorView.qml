import QtQuick
import Mozhou.Design

// Shown in place of a screen whose build failed: the failure on the app's dark page, in the user's language, with a
// retry that builds the screen again. The rest of the app keeps running around it.
Rectangle {
    id: view
    objectName: "app-error-view"
    signal retry()
    color: Theme.ink

    AppErrorState {
        objectName: "app-error-view-state"
        message: "页面加载失败"
        description: "请点击重试；如果仍无法打开，请重启应用"
        actionLabel: "重试"
        hasAction: true
        onAction: view.retry()
    }
}
