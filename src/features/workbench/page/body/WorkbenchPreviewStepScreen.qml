import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Preview
import Mozhou.Workbench.Storyboard
import Mozhou.Workbench

// Step 4: the preview page over the step's page model, with its export dialog ("导出视频"), its "按集下载"
// dialog ("下载") and the storyboard step's detail and voice editors, which the timeline's items open.
Rectangle {
    id: screen
    objectName: "workbench-preview-step"

    required property WorkbenchPage page
    required property EpisodeDownloadDialogModel downloads
    required property PreviewPageModel preview
    required property ExportDialogModel exporter
    required property StoryboardEditorOpener editors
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
        function onExportRequested() { exportDialog.open() }
    }

    ExportDialog {
        id: exportDialog
        parent: T.Overlay.overlay
        model: screen.exporter
    }

    EpisodeDownloadDialog {
        id: downloadDialog
        parent: T.Overlay.overlay
        model: screen.downloads
    }

    Loader {
        active: screen.editors.detailOpen || screen.editors.detailLoading
        sourceComponent: StoryboardDetailDialog {
            viewModel: screen.editors
            Component.onCompleted: open()
        }
    }

    Loader {
        active: screen.editors.voiceEditor !== null
        sourceComponent: VoiceSubtitleEditor {
            editor: screen.editors.voiceEditor
            Component.onCompleted: open()
        }
    }
}
