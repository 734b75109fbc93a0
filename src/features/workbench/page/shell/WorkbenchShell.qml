import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Operations
import Mozhou.Workbench

// The frame in which the workbench page shows a project: the header for the width (desktop from 600) above the
// steps stack, then, each above the one before, the blocking-task overlay, the export progress and the
// export-finished notice. What a layer covers is disabled, so that neither the pointer nor the keyboard reaches it.
// Clips to its bounds on the page's dark background.
Item {
    id: root

    // The page model: projectId, controller, currentStep, visitedSteps, backToHome(), goToStep(int),
    // editTitle(string), closeNotice().
    required property QtObject page
    // Instantiated once per visited step, with the initial properties step (1 to 4) and active.
    property Component stepView: null
    readonly property WorkbenchShellModel shell: model

    objectName: "workbench-shell"
    clip: true

    // Escape on the shell: closes the finished notice or leaves the title field; false when the page should go back.
    function takeEscape() {
        const header = model.desktop ? desktopHeader.item : narrowHeader.item;
        const action = model.escapeAction(header !== null && header.header.titleFocused);
        if (action === "closeNotice")
            model.closeNotice();
        else if (action === "leaveTitle")
            header.leaveTitle();
        return action.length > 0;
    }

    WorkbenchShellModel {
        id: model
        page: root.page
        availableWidth: root.width
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.ink
    }

    // Desktop form: inside the desktop scope marker and the workbench desktop theme.
    WorkbenchDesktopScope {
        id: desktopForm
        anchors.fill: parent
        visible: model.desktop

        Item {
            objectName: "workbench-desktop-fluent-theme"
            anchors.fill: parent

            Loader {
                id: desktopHeader
                width: parent.width
                active: model.desktop
                enabled: !model.headerCovered
                sourceComponent: WorkbenchDesktopHeader { page: root.page }
            }
            Item {
                id: desktopContent
                anchors.top: desktopHeader.bottom
                anchors.bottom: parent.bottom
                width: parent.width
            }
        }
    }

    // Narrow form.
    Item {
        id: narrowForm
        anchors.fill: parent
        visible: !model.desktop

        Loader {
            id: narrowHeader
            width: parent.width
            active: !model.desktop
            enabled: !model.headerCovered
            sourceComponent: WorkbenchMobileHeader { page: root.page }
        }
        Item {
            id: narrowContent
            anchors.top: narrowHeader.bottom
            anchors.bottom: parent.bottom
            width: parent.width
        }
    }

    // The step content moves between the two forms, so that switching forms keeps every visited step alive.
    Item {
        id: content
        objectName: "workbench-step-content"
        parent: model.desktop ? desktopContent : narrowContent
        anchors.fill: parent
        clip: true

        WorkbenchStepStack {
            anchors.fill: parent
            enabled: !model.contentCovered
            layers: model.stepLayers
            stepView: root.stepView
        }

        // A regeneration of assets covers the step content only; the header stays usable.
        Loader {
            anchors.fill: parent
            active: model.overlayOverContent
            sourceComponent: WorkbenchTaskOverlay { task: model.overlayTask }
        }
    }

    Loader {
        anchors.fill: parent
        active: model.overlayOverShell
        sourceComponent: WorkbenchTaskOverlay { task: model.overlayTask }
    }

    Loader {
        anchors.fill: parent
        active: model.exportProgressShown
        sourceComponent: WorkbenchExportProgressLayer { shell: model }
    }

    // Always in the desktop look, in both forms.
    WorkbenchDesktopScope {
        anchors.fill: parent
        visible: model.finishedNoticeShown

        Loader {
            anchors.fill: parent
            active: model.finishedNoticeShown
            sourceComponent: WorkbenchExportFinishedNotice {
                text: model.finishedNoticeText
                onCloseRequested: model.closeNotice()
            }
        }
    }
}
