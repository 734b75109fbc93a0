import QtQuick
import Mozhou.Design

// A spinner with an optional caption, announced as "<label>，加载中" (or "加载中").
AppStatusView {
    id: indicator

    property string label: ""
    property real size: 40
    readonly property string announcement: StatusText.loadingAnnouncement(label)

    title: label
    visual: Component {
        AppSpinner {
            objectName: "app-loading-spinner"
            width: indicator.size
            height: indicator.size
            strokeWidth: 3
        }
    }

    Accessible.role: Accessible.ProgressBar
    Accessible.name: announcement
}
