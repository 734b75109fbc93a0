import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets

// The asset detail dialog over an 82 % black scrim: the narrow layout below 600 wide, else the framed wide one.
// Escape declines a shown confirmation first, then closes; Enter presses "生图" unless a control takes it.
FocusScope {
    id: route

    required property AssetDetailPanel panel
    readonly property bool sized: width > 0 && height > 0
    readonly property bool narrow: AssetDetailLayout.isNarrow(width)
    readonly property size frame: AssetDetailLayout.frameSize(width, height)

    objectName: "asset-detail-route"
    focus: true
    z: 100

    Keys.onEscapePressed: route.panel.escape()
    Keys.onReturnPressed: route.panel.generate()
    Keys.onEnterPressed: route.panel.generate()

    Rectangle {
        objectName: "asset-detail-scrim"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.82)
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => wheel.accepted = true
    }

    Loader {
        id: wide

        active: route.sized && !route.narrow
        focus: active
        width: route.frame.width
        height: route.frame.height
        anchors.centerIn: parent
        sourceComponent: AssetDetailWideFrame { panel: route.panel }
    }

    Loader {
        id: narrowLayout

        active: route.sized && route.narrow
        focus: active
        anchors.fill: parent
        sourceComponent: AssetDetailMobileLayout { panel: route.panel }
    }

    Loader {
        active: route.panel.confirming
        sourceComponent: AppConfirmDialog {
            objectName: "asset-detail-confirm"
            title: route.panel.confirmationTitle
            message: route.panel.confirmationMessage
            confirmLabel: route.panel.confirmationLabel
            destructive: true
            Component.onCompleted: open()
            onAnswered: (confirmed) => route.panel.answerConfirmation(confirmed)
        }
    }
}
