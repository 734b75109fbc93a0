import QtQuick
import Mozhou.Design
import Mozhou.Workbench

// The screen of the workbench route: the phase's loading or error view, then the workbench shell. Every decision
// is the page model's; the platform's back navigation (Escape, the mouse back button, Alt+Left) runs the same
// flush as "返回首页", Escape once the shell has nothing of its own to close.
Item {
    id: root
    objectName: "workbench-page"

    required property WorkbenchPage page
    readonly property bool shown: page.phase !== "inactive"

    // Out of sight the page builds nothing.
    implicitWidth: shown ? 1 : 0
    implicitHeight: shown ? 1 : 0

    Rectangle {
        anchors.fill: parent
        visible: root.shown
        color: Theme.ink
    }

    Loader {
        anchors.fill: parent
        active: root.page.phase === "loading"
        sourceComponent: Item {
            objectName: "workbench-page-loading"
            AppLoadingIndicator {
                anchors.centerIn: parent
                size: 40
                label: root.page.loadingText
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: root.page.phase === "error"
        sourceComponent: Item {
            objectName: "workbench-page-error"
            AppErrorState {
                id: errorState
                objectName: "workbench-page-error-state"
                compact: true
                width: Math.min(parent.width, 480)
                x: (parent.width - width) / 2
                y: Math.max(0, (parent.height - height - 12 - backHome.height) / 2)
                message: root.page.errorText
                actionLabel: "重试"
                hasAction: root.page.canRetry
                onAction: root.page.retry()
            }
            AppButton {
                id: backHome
                objectName: "workbench-page-back-home"
                anchors.top: errorState.bottom
                anchors.topMargin: 12
                anchors.horizontalCenter: parent.horizontalCenter
                label: "返回首页"
                variant: "text"
                onClicked: root.page.backToHome()
            }
        }
    }

    Loader {
        id: ready
        objectName: "workbench-page-ready"
        anchors.fill: parent
        active: root.page.phase === "ready"
        sourceComponent: WorkbenchShell {
            page: root.page
            stepView: stepScreen
        }
    }

    Component {
        id: stepScreen
        WorkbenchStepScreen {
            page: root.page
        }
    }

    // Escape first closes what the shell has open (the finished notice, the title being typed in). In a text
    // editor it is the editor's: its lists close first, then an Escape nobody took gives the keyboard back to the
    // page, and only the next one leaves.
    // A dialog hosted over the window (the asset detail, the voice picker) holds the keyboard outside the page:
    // its Escape is its own.
    readonly property bool keyboardInPage: {
        const focused = root.Window.activeFocusItem;
        // Nothing focused, or only the window's root.
        if (!focused || !focused.parent)
            return true;
        for (let up = focused; up; up = up.parent) {
            if (up === root)
                return true;
        }
        return false;
    }
    Shortcut {
        sequence: "Esc"
        enabled: root.shown && root.keyboardInPage && !root.page.editsText(root.Window.activeFocusItem)
        onActivated: if (!(ready.item && ready.item.takeEscape())) root.page.backToHome()
    }
    Keys.onEscapePressed: (event) => {
        event.accepted = root.shown && root.page.editsText(root.Window.activeFocusItem);
        if (event.accepted && !(ready.item && ready.item.takeEscape()))
            root.forceActiveFocus();
    }
    Shortcut {
        sequences: ["Alt+Left", StandardKey.Back]
        enabled: root.shown
        onActivated: root.page.backToHome()
    }

    // Only the back button: every other press goes on to what lies below.
    MouseArea {
        objectName: "workbench-page-back-guard"
        anchors.fill: parent
        enabled: root.shown
        acceptedButtons: Qt.BackButton
        onClicked: root.page.backToHome()
    }
}
