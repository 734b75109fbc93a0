import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets

// The assets step by the width it is given: the narrow page below 600; from 600 the composer column beside the
// result board, with insets of 16 (below 720) or 32 at the left, the same at the right and 32 at the bottom while
// compact (below 1024), else 40; the composer 220, 280, 320 or 440 wide (below 720, 900, 1100, from 1100).
Item {
    id: layout

    property AssetsStepMobileModel mobileModel: null
    property AssetsResultBoardModel boardModel: null
    property AssetsComposerModel composerModel: null
    property Component history: null
    property QtObject filePicker: null
    property Item dialogContext: layout

    readonly property bool narrow: width < 600
    readonly property bool compact: width < 1024
    readonly property real inset: width >= 720 ? 32 : 16
    readonly property real rightInset: compact ? inset : 40
    readonly property real bottomInset: compact ? 32 : 40
    readonly property real composerWidth: width < 720 ? 220 : width < 900 ? 280 : width < 1100 ? 320 : 440
    readonly property real gap: compact ? 18 : 24

    Loader {
        anchors.fill: parent
        active: layout.narrow
        sourceComponent: AssetsStepMobilePage {
            model: layout.mobileModel
            dialogContext: layout.dialogContext
        }
    }

    Loader {
        anchors.fill: parent
        active: !layout.narrow
        sourceComponent: Item {
            id: wide
            objectName: "workbench-assets-target-layout"

            AssetsComposerPanel {
                id: composer
                objectName: "workbench-assets-left-composer"
                x: layout.inset
                y: 28
                width: layout.composerWidth
                height: Math.max(0, wide.height - 28 - layout.bottomInset)
                model: layout.composerModel
                history: layout.history
                filePicker: layout.filePicker
                dialogContext: layout.dialogContext
            }
            AssetsResultBoard {
                anchors.left: composer.right
                anchors.leftMargin: layout.gap
                anchors.right: parent.right
                anchors.rightMargin: layout.rightInset
                anchors.top: composer.top
                anchors.bottom: composer.bottom
                model: layout.boardModel
                dialogContext: layout.dialogContext
            }
        }
    }
}
