import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Preview
import Mozhou.Workbench

// Step 4: the preview page over the step's page model, and its "按集下载" dialog, which the page's "下载" opens.
Rectangle {
    id: screen
    objectName: "workbench-preview-step"

    required property WorkbenchPage page
    required property EpisodeDownloadDialogModel downloads
    required property PreviewPageModel preview
    property bool active: false

    color: Theme.ink

    PreviewPage {
        anchors.fill: parent
        model: screen.preview
        active: screen.active
    }

    Connections {
        target: screen.preview
        function onDownloadsRequested() { downloadDialog.open() }
    }

    EpisodeDownloadDialog {
        id: downloadDialog
        parent: T.Overlay.overlay
        model: screen.downloads
    }
}
