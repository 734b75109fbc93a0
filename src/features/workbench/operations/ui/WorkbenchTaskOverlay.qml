import QtQuick
import Mozhou.Workbench.Operations

// The overlay of a blocking task (`task`: the index of the task in WorkbenchBlockingTask).
ProgressOverlay {
    id: root

    property int task: 0

    WorkbenchTaskOverlayModel {
        id: overlay
        task: root.task
    }

    title: overlay.title
    notice: overlay.notice
    accessibleLabel: overlay.accessibleLabel
    barrierColor: overlay.barrierColor
}
