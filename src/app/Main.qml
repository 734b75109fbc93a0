import QtQuick
import Mozhou.Design
import Mozhou.Account
import Mozhou.App
import Mozhou.Home

// The root view: start-up attaches it to the window it made before the root scope.
Item {
    id: root

    AppShell {
        anchors.fill: parent
    }

    // Below the sign-in dialog: a fork asks for a sign-in over the detail.
    InspirationDetailLayer {
        anchors.fill: parent
        host: AppContext.inspirationDetailHost
    }

    LoginDialogLayer {
        anchors.fill: parent
        host: AppContext.loginDialogHost
    }

    AppToastHost {
        anchors.fill: parent
    }
}
