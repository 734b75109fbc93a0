import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script
import Mozhou.Workbench.Assets
import Mozhou.Workbench.Storyboard
import Mozhou.Workbench.Preview
import Mozhou.Workbench

// The content of one step in the shell's step stack: the script screen on step 1; on step 2 the assets step view
// (narrow below 600 wide, else the composer with the copy history beside the result board); the storyboard screen on
// step 3; on step 4 the preview page with its download dialog; the placeholder on the steps that have no screen yet.
// The host builds the bundle; this file only places what it gives.
Item {
    id: screen

    property WorkbenchPage page: null
    property int step: 1
    property bool active: false
    readonly property WorkbenchStepHost host: stepHost

    objectName: "workbench-step-screen-" + step
    anchors.fill: parent

    WorkbenchStepHost {
        id: stepHost
        page: screen.page
        step: screen.step
        dialogContext: screen
    }

    Loader {
        anchors.fill: parent
        active: screen.step === 1
        focus: true
        sourceComponent: ScriptStepView {
            viewModel: stepHost.scriptModel
            filePicker: stepHost.filePicker
        }
    }

    Loader {
        anchors.fill: parent
        active: screen.step === 2
        sourceComponent: AssetsStepView {
            mobileModel: stepHost.assetsMobileModel
            boardModel: stepHost.assetsBoardModel
            composerModel: stepHost.assetsComposerModel
            filePicker: stepHost.filePicker
            dialogContext: screen
            history: Component {
                ScriptCopyHistoryList {
                    history: stepHost.copyHistory
                }
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: screen.step === 3
        focus: active
        sourceComponent: StoryboardStepView {
            viewModel: stepHost.storyboardModel
            focus: true
        }
    }

    Loader {
        anchors.fill: parent
        active: screen.step === 4
        sourceComponent: WorkbenchPreviewStepScreen {
            page: screen.page
            downloads: stepHost.previewDownloads
            preview: stepHost.previewPage
            exporter: stepHost.previewExport
            editors: stepHost.previewEditors
            active: screen.active
        }
    }

    Loader {
        anchors.fill: parent
        active: screen.step > 4
        sourceComponent: WorkbenchPageStepPlaceholder {
            page: screen.page
            step: screen.step
            active: screen.active
        }
    }
}
