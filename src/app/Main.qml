import QtQuick
import Mozhou.Design
import Mozhou.Account
import Mozhou.App

// The root view: start-up attaches it to the window it made before the root scope.
Item {
    id: root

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
