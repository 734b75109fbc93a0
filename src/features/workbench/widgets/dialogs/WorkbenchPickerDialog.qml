import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Widgets

// The frame of the workbench's selection dialogs: a transparent dialog holding a bordered dark surface clipped to
// its rounded shape, with an optional header (bold title, close button "关闭", divider) and the body. Compact below
// the breakpoint: as large as the window allows with the compact insets, the body scrolling when asked; wide: at
// most the desktop size with the wide insets. Expanded bodies take the full height, flexible ones shrink to fit.
T.Dialog {
    id: dialog
    // The keyboard goes back to the control that opened the dialog once it has closed.
    readonly property AppFocusReturn focusReturn: AppFocusReturn { popup: dialog }

    property Component body: null
    // Below the body (a WorkbenchPickerDialogFooter at most uses).
    property Component footerContent: null
    // "expanded" or "flexible".
    property string bodyMode: "flexible"
    property real desktopWidth: 802
    property real desktopHeight: 626
    property real compactBreakpoint: 600
    property bool showHeader: true
    property bool scrollBodyWhenCompact: true
    property real compactInsetHorizontal: 12
    property real compactInsetVertical: 12
    property real wideInsetHorizontal: 40
    property real wideInsetVertical: 24
    // The dark barrier behind the dialog.
    property real barrierOpacity: 0.54

    readonly property real surfaceRadius: 12
    readonly property Item overlayItem: T.Overlay.overlay
    readonly property WorkbenchPickerDialogModel frame: model

    WorkbenchPickerDialogModel {
        id: model
        availableWidth: dialog.overlayItem ? dialog.overlayItem.width : 0
        availableHeight: dialog.overlayItem ? dialog.overlayItem.height : 0
        desktopWidth: dialog.desktopWidth
        desktopHeight: dialog.desktopHeight
        compactBreakpoint: dialog.compactBreakpoint
        scrollBodyWhenCompact: dialog.scrollBodyWhenCompact
        compactInsetHorizontal: dialog.compactInsetHorizontal
        compactInsetVertical: dialog.compactInsetVertical
        wideInsetHorizontal: dialog.wideInsetHorizontal
        wideInsetVertical: dialog.wideInsetVertical
        bodyMode: dialog.bodyMode
    }

    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    anchors.centerIn: T.Overlay.overlay
    padding: 0
    width: model.maxWidth
    height: model.fillsHeight ? model.maxHeight
                              : Math.min(model.maxHeight, surface.implicitHeight)

    T.Overlay.modal: Rectangle { color: Theme.alpha("black", dialog.barrierOpacity) }

    background: Item {}

    // Enter anywhere in the dialog is its footer's confirm (a focused footer button presses itself instead).
    function confirmFromKeyboard(event) {
        const footer = footerLoader.item;
        event.accepted = footer !== null && typeof footer.confirmed === "function";
        if (event.accepted) footer.confirmed();
    }

    contentItem: Rectangle {
        id: surface
        objectName: "workbench-picker-dialog-frame"
        color: "transparent"
        focus: true
        Keys.onReturnPressed: (event) => dialog.confirmFromKeyboard(event)
        Keys.onEnterPressed: (event) => dialog.confirmFromKeyboard(event)
        implicitHeight: header.height + (dialog.showHeader ? 1 : 0) + bodyArea.implicitHeight
                        + (footerLoader.item ? footerLoader.height : 0)

        Rectangle {
            objectName: "workbench-picker-dialog-surface"
            anchors.fill: parent
            radius: dialog.surfaceRadius
            color: Theme.surface
            clip: true

            Column {
                id: column
                width: parent.width
                height: parent.height

                Item {
                    id: header
                    objectName: "workbench-picker-dialog-header"
                    visible: dialog.showHeader
                    width: parent.width
                    height: visible ? 56 : 0

                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 20
                        anchors.right: close.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: dialog.title
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: 16
                        font.weight: Font.Bold
                        color: Theme.text
                    }
                    AppIconButton {
                        id: close
                        objectName: "workbench-picker-dialog-close"
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "close"
                        tooltip: model.closeTooltip
                        onClicked: dialog.reject()
                    }
                }
                Rectangle {
                    visible: dialog.showHeader
                    width: parent.width
                    height: visible ? 1 : 0
                    color: Theme.border
                }
                Flickable {
                    id: bodyArea
                    objectName: "workbench-picker-dialog-body"
                    AppVerticalWheel { flickable: bodyArea }
                    width: parent.width
                    implicitHeight: bodyLoader.item ? bodyLoader.item.implicitHeight : 0
                    height: model.fillsHeight || implicitHeight > available ? available : implicitHeight
                    readonly property real available: Math.max(0, parent.height - header.height
                                                               - (dialog.showHeader ? 1 : 0)
                                                               - (footerLoader.item ? footerLoader.height : 0))
                    contentWidth: width
                    contentHeight: model.scrollsBody ? implicitHeight : height
                    interactive: model.scrollsBody && contentHeight > height
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true

                    Loader {
                        id: bodyLoader
                        width: bodyArea.width
                        height: model.scrollsBody ? (item ? item.implicitHeight : 0) : bodyArea.height
                        sourceComponent: dialog.body
                    }
                }
                Loader {
                    id: footerLoader
                    width: parent.width
                    sourceComponent: dialog.footerContent
                    // A footer that can round its lower corners follows the surface's shape.
                    onLoaded: if (item.cornerRadius !== undefined) item.cornerRadius = dialog.surfaceRadius
                }
            }

            // The border lies above the content, so that a body or footer reaching the edge keeps it.
            Rectangle {
                anchors.fill: parent
                z: 1
                radius: dialog.surfaceRadius
                color: "transparent"
                border.width: 1
                border.color: Theme.border
            }
        }
    }
}
