import QtQuick
import Mozhou.Design

// The failure message with an error icon and usually a retry action; announced when shown.
AppStatusView {
    id: errorState

    property string message: ""
    readonly property string announcement: StatusText.shown(message)

    title: message
    isError: true
    compact: false
    visual: Component {
        AppIcon {
            objectName: "app-error-icon"
            name: "error_outline"
            size: 48
            color: Theme.danger
        }
    }

    Accessible.role: Accessible.AlertMessage
    Accessible.name: announcement
}
