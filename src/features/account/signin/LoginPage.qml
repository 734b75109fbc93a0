import QtQuick
import QtQuick.Window
import Mozhou.Design
import Mozhou.Account

// The page of "/login": a dark waiting screen; after its first frame the controller opens the login dialog.
Rectangle {
    id: page

    required property LoginPageController controller

    objectName: "login-page"
    color: Theme.ink

    AppLoadingIndicator {
        objectName: "login-page-loading"
        anchors.fill: parent
        label: "正在验证登录状态"
        size: 40
    }

    Connections {
        target: page.Window.window
        enabled: target !== null
        function onFrameSwapped() { page.controller.firstFrame(); }
    }
}
