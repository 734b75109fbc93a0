import QtQuick
import QtQuick.Templates as T
import QtQuick.Window
import Mozhou.Design

// The general dialog frame (title, content, actions) in the form that suits its space: full screen on
// compact layouts (when asked), the desktop content dialog inside the workbench's desktop scope, the alert
// dialog, or the app's own tactile surface. Open it with open(); it emits finished(result) when it closes.
T.Dialog {
    id: dialog
    // The keyboard goes back to the control that opened the dialog once it has closed.
    readonly property AppFocusReturn focusReturn: AppFocusReturn { popup: dialog }

    default property alias body: bodyHolder.data
    property list<Item> actions
    property bool scrollable: false
    property Component headerTrailing: null
    property bool fullScreenWhenCompact: false
    property bool useTactileSurface: false
    property var closeValue: undefined
    // The dialog's main action: Enter or Return anywhere in it presses this button (when it is shown and enabled),
    // except on a focused button, which Enter presses instead. Escape closes the dialog (closePolicy).
    property Item defaultButton: null
    // Where keyboard focus goes when the dialog opens; none: the first text field of the body, else the dialog.
    property Item initialFocusItem: null
    signal finished(var value)

    readonly property Item overlayItem: T.Overlay.overlay
    readonly property real layoutWidth: overlayItem ? overlayItem.width : 0
    readonly property real layoutHeight: overlayItem ? overlayItem.height : 0
    readonly property bool desktop: WorkbenchDesktopScope.inScope
    readonly property string form: DialogLogic.form(layoutWidth, fullScreenWhenCompact, desktop, useTactileSurface)
    readonly property bool compact: Theme.isCompact(layoutWidth)
    readonly property bool fullScreen: form === "fullScreen"
    readonly property bool tactile: form === "tactile"
    readonly property bool alert: form === "alert"
    readonly property bool desktopForm: form === "desktop"
    // Alert dialogs on compact layouts sit edge to edge with square corners.
    readonly property bool edgeToEdge: fullScreen || (alert && compact)
    readonly property real insetH: edgeToEdge ? 0 : 40
    readonly property real insetV: edgeToEdge ? 0 : 24
    readonly property real maxFrameWidth: fullScreen ? layoutWidth
                                        : desktopForm ? Math.min(368, layoutWidth - 2 * insetH)
                                        : tactile ? Math.min(588, layoutWidth - 2 * insetH)
                                        : alert && compact ? layoutWidth
                                        : Math.min(560, layoutWidth - 2 * insetH)
    readonly property real maxFrameHeight: fullScreen ? layoutHeight
                                         : desktopForm ? Math.min(756, layoutHeight - 2 * insetV)
                                         : tactile ? Math.min(672, layoutHeight - 2 * insetV)
                                         : layoutHeight - 2 * insetV
    // Edge-to-edge forms hide the barrier, so one without actions gets the close button too.
    readonly property bool showsCloseButton: (fullScreen || tactile || (edgeToEdge && actions.length === 0))
                                             && headerTrailing === null
    readonly property bool contentScrolls: fullScreen || tactile || desktopForm || compact || scrollable

    function closeWith(value) {
        closeValue = value;
        close();
    }

    function firstTextField(item) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i];
            if (!child.visible || !child.enabled)
                continue;
            if (child.activeFocusOnTab && child.cursorPosition !== undefined && !child.readOnly)
                return child;
            const found = firstTextField(child);
            if (found)
                return found;
        }
        return null;
    }
    function focusInitialItem() {
        const target = initialFocusItem ? initialFocusItem : firstTextField(bodyHolder);
        if (target)
            target.forceActiveFocus(Qt.PopupFocusReason);
        else
            frame.forceActiveFocus(Qt.PopupFocusReason);
    }
    function pressDefault(event) {
        const focused = frame.Window.activeFocusItem;
        if (focused && focused.visualFocus && focused.clicked !== undefined && focused.pressed !== undefined) {
            if (focused.enabled)
                focused.clicked();
            event.accepted = true;
            return;
        }
        if (defaultButton && defaultButton.visible && defaultButton.enabled) {
            defaultButton.clicked();
            event.accepted = true;
        }
    }

    // The popup keeps the item it was declared in as its parent (so the desktop scope is found) and centres
    // itself in the window.
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    anchors.centerIn: T.Overlay.overlay
    padding: 0
    width: fullScreen || (alert && compact) || tactile ? maxFrameWidth
         : Math.min(maxFrameWidth, Math.max(280, frame.implicitWidth))
    // An edge-to-edge sheet without actions (an agreement, say) covers the whole height: stopping short of it left a
    // strip of the page above and below its square edges.
    readonly property bool fullHeightSheet: edgeToEdge && actions.length === 0
    height: fullScreen || fullHeightSheet ? layoutHeight : Math.min(maxFrameHeight, frame.implicitHeight)
    onOpened: {
        closeValue = undefined;
        focusInitialItem();
    }
    onClosed: finished(closeValue)

    T.Overlay.modal: Rectangle {
        objectName: "app-dialog-barrier"
        color: Theme.alpha("black", 0.54)
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: dialog.tactile ? 100 : 160
                          easing.type: Easing.OutCubic }
    }

    background: Rectangle {
        objectName: dialog.tactile ? "app-dialog-tactile-surface" : "app-dialog-surface"
        color: dialog.fullScreen || dialog.alert || dialog.tactile ? Theme.surface : Theme.raisedSurface
        radius: dialog.edgeToEdge ? 0 : dialog.tactile ? 8 : dialog.desktopForm ? 8 : 10
        border.width: dialog.tactile || dialog.desktopForm ? 1 : 0
        border.color: Theme.border
    }

    contentItem: Item {
        id: frame
        objectName: "app-dialog-frame"
        focus: true
        Keys.onReturnPressed: (event) => dialog.pressDefault(event)
        Keys.onEnterPressed: (event) => dialog.pressDefault(event)
        implicitWidth: Math.max(header.implicitWidth, bodyHolder.childrenRect.width + 2 * dialog.bodyPadding)
        implicitHeight: header.height + topDivider.height + bodyArea.implicitHeight + footer.height
        clip: true

        Item {
            id: header
            objectName: "app-dialog-header"
            width: parent.width
            height: dialog.tactile ? 72 : dialog.fullScreen ? titleRow.implicitHeight + 16
                                                            : titleRow.implicitHeight + (dialog.desktopForm ? 24 : 24)
            implicitWidth: titleText.implicitWidth + (trailingLoader.item ? trailingLoader.width : 0)
                           + (closeButton.visible ? closeButton.width : 0) + 60

            Row {
                id: titleRow
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: dialog.tactile || dialog.alert || dialog.desktopForm ? 24 : 12
                anchors.rightMargin: dialog.tactile ? 14 : dialog.fullScreen ? 12 : 24
                anchors.verticalCenter: dialog.tactile || dialog.fullScreen ? parent.verticalCenter : undefined
                y: dialog.alert || dialog.desktopForm ? 24 : 0
                spacing: 8

                Text {
                    id: titleText
                    objectName: "app-dialog-title"
                    width: titleRow.width - (trailingLoader.item ? trailingLoader.width + 8 : 0)
                           - (closeButton.visible ? closeButton.width + 8 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    text: dialog.title
                    // Titles may carry names from the service; they never lay out as markup.
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: dialog.tactile ? 24 : dialog.fullScreen ? 22 : 20
                    font.weight: dialog.tactile ? Font.ExtraBold : dialog.fullScreen ? Font.Normal : Font.Bold
                    // The tactile title's 1.3 is a multiple of its size; the others keep the font's own line.
                    lineHeightMode: dialog.tactile ? Text.FixedHeight : Text.ProportionalHeight
                    lineHeight: dialog.tactile ? Math.round(font.pixelSize * 1.3) : 1.0
                    color: Theme.text
                    elide: Text.ElideRight
                    maximumLineCount: dialog.tactile || dialog.fullScreen ? 1 : 3
                    wrapMode: dialog.tactile || dialog.fullScreen ? Text.NoWrap : Text.Wrap
                }
                Loader {
                    id: trailingLoader
                    anchors.verticalCenter: parent.verticalCenter
                    // The desktop content dialog has neither close button nor trailing part.
                    sourceComponent: dialog.desktopForm ? null : dialog.headerTrailing
                }
                AppIconButton {
                    id: closeButton
                    objectName: "app-dialog-close"
                    visible: dialog.showsCloseButton
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "close"
                    tooltip: "关闭"
                    color: Theme.textMuted
                    onClicked: dialog.close()
                }
            }
        }

        Rectangle {
            id: topDivider
            objectName: "app-dialog-top-divider"
            anchors.top: header.bottom
            width: parent.width
            height: dialog.tactile || dialog.fullScreen ? 1 : 0
            visible: height > 0
            color: dialog.tactile ? Theme.outline : Theme.border
        }

        Flickable {
            id: bodyArea
            objectName: "app-dialog-body"
            AppVerticalWheel { flickable: bodyArea }
            anchors.top: topDivider.bottom
            anchors.bottom: footer.top
            width: parent.width
            implicitHeight: bodyHolder.childrenRect.height + dialog.bodyPaddingTop + dialog.bodyPaddingBottom
            contentWidth: width
            contentHeight: implicitHeight
            interactive: dialog.contentScrolls && contentHeight > height
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Item {
                id: bodyHolder
                x: dialog.bodyPadding
                y: dialog.bodyPaddingTop
                width: bodyArea.width - 2 * dialog.bodyPadding
                height: childrenRect.height
            }
        }

        Item {
            id: footer
            objectName: "app-dialog-actions"
            anchors.bottom: parent.bottom
            width: parent.width
            visible: dialog.actions.length > 0
            height: !visible ? 0
                  : dialog.tactile ? Math.max(72, actionFlow.implicitHeight + 24) + 1
                  : dialog.fullScreen ? actionFlow.implicitHeight + 28 + 1
                  : dialog.desktopForm ? actionFlow.implicitHeight + 48
                  : actionFlow.implicitHeight + 20

            Rectangle {
                objectName: "app-dialog-bottom-divider"
                visible: dialog.tactile || dialog.fullScreen
                width: parent.width
                height: 1
                color: Theme.border
            }
            // The desktop dialog's footer band: rounded only at the dialog's lower corners.
            Rectangle {
                visible: dialog.desktopForm
                anchors.fill: parent
                color: Theme.surface
                radius: 8
                Rectangle {
                    width: parent.width
                    height: Math.min(parent.height, 8)
                    color: parent.color
                }
            }
            Flow {
                id: actionFlow
                anchors.right: parent.right
                anchors.rightMargin: dialog.fullScreen ? 20 : 24
                anchors.verticalCenter: dialog.tactile || dialog.desktopForm ? parent.verticalCenter : undefined
                y: dialog.fullScreen ? 13 : 0
                // As wide as the actions in one line (so they end at the right), wrapping only when the bar is
                // narrower. Left to right in the caller's order, which is also the tab order.
                width: Math.min(dialog.actionsWidth(spacing), parent.width - 48)
                layoutDirection: Qt.LeftToRight
                spacing: dialog.tactile ? 12 : 8
            }
        }
    }

    // The actions are parented into the bar in the caller's order. Done by hand: a binding of the Flow's children to
    // a script array leaves it empty once the module is compiled ahead of time.
    function placeActions() {
        // List properties are not iterable in this Qt: index loops only.
        const keep = [];
        for (let i = 0; i < actions.length; ++i) keep.push(actions[i]);
        for (let i = actionFlow.children.length - 1; i >= 0; --i) {
            const child = actionFlow.children[i];
            if (keep.indexOf(child) < 0) child.parent = null;
        }
        for (let i = 0; i < actions.length; ++i) {
            actions[i].parent = null;
            actions[i].parent = actionFlow;
        }
    }
    function actionsWidth(spacing) {
        // Hidden actions take no room: the bar keeps the shown ones flush with its right edge.
        let total = 0;
        let shown = 0;
        for (let i = 0; i < actions.length; ++i) {
            if (!actions[i].visible)
                continue;
            total += actions[i].width + (shown > 0 ? spacing : 0);
            ++shown;
        }
        return total;
    }
    onActionsChanged: placeActions()
    Component.onCompleted: placeActions()
    readonly property real bodyPadding: fullScreen ? 20 : 24
    readonly property real bodyPaddingTop: fullScreen || tactile ? bodyPadding : 16
    readonly property real bodyPaddingBottom: fullScreen || tactile ? bodyPadding : 24
}
