import QtQuick
import Mozhou.Workbench.Operations
import Mozhou.Workbench

// Fills its area while an export runs: the progress overlay "正在合成视频".
ProgressOverlay {
    property WorkbenchShellModel shell: null

    objectName: "workbench-export-progress-layer"
    title: shell ? shell.exportProgressTitle : ""
    notice: shell ? shell.exportProgressNotice : ""
    accessibleLabel: shell ? shell.exportProgressLabel : ""
}
