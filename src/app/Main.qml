import QtQuick
import QtQuick.Window
import Mozhou.Design
import Mozhou.Account
import Mozhou.App

Window {
    id: root
    width: 1280
    height: 720
    minimumWidth: 800
    minimumHeight: 600
    title: "墨舟"
    color: Theme.ink

    AppShell {
        anchors.fill: parent
    }

    LoginDialogLayer {
        anchors.fill: parent
        host: AppContext.loginDialogHost
    }

    AppToastHost {
        anchors.fill: parent
    }
}
