import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script
import Mozhou.Workbench.Assets
import Mozhou.Workbench.Storyboard
import Mozhou.Workbench

// The content of one step in the shell's step stack: the script screen on step 1; on step 2 the narrow assets page
// below 600 wide, else the copy history of the assets composer beside the step's placeholder; the storyboard
// screen on step 3; the placeholder on the steps that have no screen yet. The host
// builds the bundle; this file only places what it gives.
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
        active: screen.step === 2 && screen.width < 600
        sourceComponent: AssetsStepMobilePage {
            model: stepHost.assetsMobileModel
            dialogContext: screen
        }
    }

    Loader {
        anchors.fill: parent
        active: screen.step === 2 && screen.width >= 600
        sourceComponent: Item {
            // The composer column's widths and insets of the assets layout; the result board is not built yet.
            readonly property real inset: width >= 720 ? 32 : 16
            readonly property real composerWidth: width < 720 ? 220 : width < 900 ? 280 : width < 1100 ? 320 : 440

            Item {
                id: composer
                objectName: "workbench-assets-left-composer"
                x: parent.inset
                y: 28
                width: parent.composerWidth
                height: Math.max(0, parent.height - 28 - 32)

                ScriptCopyHistoryList {
                    anchors.fill: parent
                    history: stepHost.copyHistory
                }
            }
            WorkbenchPageStepPlaceholder {
                anchors.left: composer.right
                anchors.leftMargin: 18
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                page: screen.page
                step: screen.step
                active: screen.active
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
        active: screen.step > 3
        sourceComponent: WorkbenchPageStepPlaceholder {
            page: screen.page
            step: screen.step
            active: screen.active
        }
    }
}
