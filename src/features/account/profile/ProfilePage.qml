import QtQuick
import QtQuick.Window
import Mozhou.Design
import Mozhou.Account

// The screen at "/profile": the profile card and the three tabs over the page background. Its controller decides
// everything; this file lays it out.
Item {
    id: page
    objectName: "profile-page"

    required property ProfilePageController controller

    readonly property bool compact: width < 600
    readonly property bool windowWide: (Window.window ? Window.window.width : width) >= 900
    readonly property real workspaceWidth: Math.max(0, Math.min(1000, width - 32))
    // The panel reaches at least the view's bottom: the view's height less what stands above the panel (the spaces,
    // the card and the tab bar as laid out), never below 560.
    readonly property real panelMinimumHeight: Math.max(560, height - panel.y)

    Component.onCompleted: controller.attachView(page)
    Component.onDestruction: controller.detachView()

    function openRealNameDialog() {
        const dialogController = controller.createRealNameDialog();
        const dialog = realNameDialog.createObject(page, { controller: dialogController });
        // The dialog goes first: its bindings read the controller until it is gone.
        dialog.finished.connect(() => {
            dialog.destroy();
            controller.releaseDialog(dialogController);
        });
        dialog.open();
    }

    Component {
        id: realNameDialog
        RealNameAuthDialog {}
    }

    ProfilePageBackground {
        anchors.fill: parent
    }

    AppLoadingIndicator {
        objectName: "profile-loading"
        anchors.fill: parent
        visible: page.controller.body === "loading"
        size: 40
        label: "加载中"
    }

    Flickable {
        id: errorScroll
        objectName: "profile-error-scroll"
        AppVerticalWheel { flickable: errorScroll }
        anchors.fill: parent
        visible: page.controller.body === "error"
        contentWidth: width
        contentHeight: Math.max(height, errorState.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds

        AppErrorState {
            id: errorState
            objectName: "profile-error"
            x: (page.width - width) / 2
            width: Math.min(1000, page.width)
            height: Math.max(page.height, implicitHeight)
            message: page.controller.errorMessage
            actionLabel: "重试"
            hasAction: true
            onAction: page.controller.retry()
        }
    }

    // Tab through a long list of cards keeps the focused one in sight (and so loads the next page near the end).
    AppFocusReveal { flickable: scroller }

    Flickable {
        id: scroller
        objectName: "profile-scroll"
        AppVerticalWheel { flickable: scroller }
        anchors.fill: parent
        visible: page.controller.body === "content"
        contentWidth: width
        // The space under the panel only counts once the column is taller than the view: a panel at its minimum
        // height fills the view exactly, and the page must then not scroll (or the works would never fill it).
        // The column's end is read from its last item, as it stands: the column itself takes a new height only when
        // it is next laid out, and the orders list, which moves the page while it grows, must meet the new end at once.
        readonly property real columnEnd: panel.y + panel.height
        contentHeight: columnEnd + (columnEnd > height ? (page.compact ? 20 : 48) : 0)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        function distanceToEnd() { return Math.max(0, contentHeight - height - contentY); }
        function checkFill() {
            const tab = page.controller.selectedTab;
            if ((tab !== "works" && tab !== "orders") || !visible)
                return;
            // The column is measured as laid out, not as it stood before its positioner ran.
            column.forceLayout();
            if (tab === "works")
                page.controller.worksFrameShown(contentHeight > height);
            else
                page.controller.ordersFrameShown(contentHeight > height);
        }

        // The check runs after the next frame, once what changed is laid out and shown.
        property bool fillCheckPending: false
        function scheduleFillCheck() {
            fillCheckPending = true;
            if (page.Window.window)
                page.Window.window.update();
        }
        Connections {
            target: page.Window.window
            function onFrameSwapped() {
                if (!scroller.fillCheckPending)
                    return;
                scroller.fillCheckPending = false;
                scroller.checkFill();
            }
        }

        onContentYChanged: page.controller.scrolled(distanceToEnd())
        onContentHeightChanged: scheduleFillCheck()
        onHeightChanged: scheduleFillCheck()

        // After every change of the works tab (a page loaded, loading more ended).
        Connections {
            target: page.controller
            function onSelectedTabChanged() { scroller.scheduleFillCheck(); }
            function onChanged() { scroller.scheduleFillCheck(); }
        }

        Column {
            id: column
            objectName: "profile-workspace"
            // Centred; wide windows shift it a little to the left, never past the page's edge.
            x: Math.max(0, (page.width - page.workspaceWidth) / 2 - (page.windowWide ? 38 : 0))
            width: page.workspaceWidth
            spacing: 0

            Item { width: 1; height: page.compact ? 20 : 48 }

            ProfileTopCard {
                width: parent.width
                controller: page.controller
                compact: page.compact
                onBadgePressed: page.openRealNameDialog()
            }

            Item { width: 1; height: page.compact ? 14 : 28 }

            Rectangle {
                objectName: "profile-tab-bar"
                width: parent.width
                height: 54
                radius: 10
                color: Theme.alpha(Theme.surface, 0.92)
                border.width: 1
                border.color: Theme.border

                Row {
                    anchors.fill: parent
                    anchors.margins: 7
                    spacing: 6

                    Repeater {
                        model: [
                            { key: "info", label: "个人资料" },
                            { key: "works", label: "我的作品" },
                            { key: "orders", label: "订单" }
                        ]
                        delegate: AppPressable {
                            id: tabButton
                            required property var modelData
                            readonly property bool selected: page.controller.selectedTab === modelData.key
                            objectName: "profile-tab-" + modelData.key
                            width: (parent.width - 2 * 6) / 3
                            height: 40
                            radius: 8
                            semanticLabel: modelData.label
                            onClicked: page.controller.selectTab(modelData.key)

                            Rectangle {
                                width: tabButton.width
                                height: tabButton.height
                                radius: 8
                                color: tabButton.selected ? "#302C25" : "transparent"
                                Behavior on color { ColorAnimation { duration: 180 } }
                                Text {
                                    anchors.centerIn: parent
                                    text: tabButton.modelData.label
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 15
                                    font.weight: tabButton.selected ? Font.Bold : Font.Medium
                                    color: tabButton.selected ? Theme.text : Theme.textMuted
                                }
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: page.compact ? 14 : 24 }

            Item {
                id: panel
                objectName: "profile-tab-panel"
                width: parent.width
                height: Math.max(page.panelMinimumHeight, switcher.height)
                clip: true

                // Opaque: the 92 % surface as it stands over the page colour (the photo behind it would add no more
                // than 2 % of itself), so that nothing behind the panel is drawn again while the list scrolls.
                AppPanelSurface {
                    anchors.fill: parent
                    radius: 8
                    color: Qt.tint(Theme.ink, Theme.alpha(Theme.surface, 0.92))
                    borderColor: Theme.border
                }

                Item {
                    id: switcher
                    objectName: "profile-desktop-tab-switcher"
                    width: parent.width
                    height: content.item ? content.item.implicitHeight : 0

                    Loader {
                        id: content
                        objectName: "profile-desktop-panel-" + page.controller.selectedTab
                        width: parent.width
                        height: item ? item.implicitHeight : 0
                        sourceComponent: page.controller.selectedTab === "works" ? worksTab
                                       : page.controller.selectedTab === "orders" ? ordersTab
                                       : infoTab
                        transform: Translate { id: slide }
                    }

                    // Wide layouts cross-fade a new tab in with a short upward slide.
                    ParallelAnimation {
                        id: tabEntrance
                        NumberAnimation {
                            target: content; property: "opacity"; from: 0; to: 1; duration: 180
                            easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic
                        }
                        NumberAnimation {
                            target: slide; property: "y"; from: panel.height * 0.012; to: 0; duration: 180
                            easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic
                        }
                    }
                    Connections {
                        target: page.controller
                        function onSelectedTabChanged() {
                            if (!page.compact) tabEntrance.restart();
                        }
                    }
                }
            }
        }
    }

    Component {
        id: infoTab
        ProfileInfoTab {
            controller: page.controller
            compact: page.compact
            minimumHeight: page.panelMinimumHeight
            onBadgePressed: page.openRealNameDialog()
        }
    }
    Component {
        id: worksTab
        ProfileWorksTab {
            controller: page.controller
            minimumHeight: page.panelMinimumHeight
        }
    }
    Component {
        id: ordersTab
        OrdersTab {
            controller: page.controller
            viewport: scroller
        }
    }
}
