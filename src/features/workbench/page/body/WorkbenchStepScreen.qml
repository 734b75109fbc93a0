import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script
import Mozhou.Workbench.Assets
import Mozhou.Workbench.Storyboard
import Mozhou.Workbench

// The content of one step in the shell's step stack: the script screen on step 1; on step 2 the narrow assets page
// below 600 wide, else the copy history of the assets composer beside the result board's kind sections; the storyboard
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
            id: wide
            // The assets layout's insets, composer widths and gap; below 1024 it is compact.
            readonly property bool compact: width < 1024
            readonly property real inset: width >= 720 ? 32 : 16
            readonly property real composerWidth: width < 720 ? 220 : width < 900 ? 280 : width < 1100 ? 320 : 440

            objectName: "workbench-assets-target-layout"

            Item {
                id: composer
                objectName: "workbench-assets-left-composer"
                x: wide.inset
                y: 28
                width: wide.composerWidth
                height: Math.max(0, wide.height - 28 - (wide.compact ? 32 : 40))

                ScriptCopyHistoryList {
                    anchors.fill: parent
                    history: stepHost.copyHistory
                }
            }
            AssetsResultBoard {
                anchors.left: composer.right
                anchors.leftMargin: wide.compact ? 18 : 24
                anchors.right: parent.right
                anchors.rightMargin: wide.compact ? wide.inset : 40
                anchors.top: composer.top
                anchors.bottom: composer.bottom
                model: stepHost.assetsBoardModel
                dialogContext: screen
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
