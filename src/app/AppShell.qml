import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.App

// The frame around the shell's tabs: sidebar on medium and wide windows, bottom bar on compact ones.
Item {
    id: shell
    objectName: "app-shell-root"

    readonly property var router: AppContext.router
    readonly property var controller: AppContext.shell
    readonly property string layout: controller.layoutFor(width)
    readonly property bool bottomNavigation: controller.prefersBottomNavigation || layout === "compact"

    Rectangle {
        anchors.fill: parent
        color: Theme.ink
    }

    RowLayout {
        objectName: shell.bottomNavigation ? "app-shell-mobile-content-safe-area" : "app-shell"
        anchors.fill: parent
        spacing: 0

        AppDesktopSidebar {
            visible: !shell.bottomNavigation
            Layout.fillHeight: true
            Layout.preferredWidth: shell.layout === "wide" ? 76 : 64
            controller: shell.controller
            showLabels: shell.layout === "wide"
            onCustomerService: customerServiceDrawer.open()
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // Every tab stays alive with its own page; only the current one is visible.
            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: shell.router.branchIndex
                Repeater {
                    model: shell.router.branchScreens
                    delegate: ShellPage {
                        required property string modelData
                        required property int index
                        screen: modelData
                        location: shell.router.location
                        active: shell.router.inShell && shell.router.branchIndex === index
                    }
                }
            }

            AppBottomNavigation {
                visible: shell.bottomNavigation && shell.controller.showNavigation
                Layout.fillWidth: true
                controller: shell.controller
            }
        }
    }

    // Routes outside the shell (sign-in, inspiration detail, unavailable features) cover it.
    Loader {
        anchors.fill: parent
        active: !shell.router.inShell
        sourceComponent: ShellPage {
            screen: shell.router.screen
            location: shell.router.location
            active: true
        }
    }

    // The customer-service chat opens from the right; a placeholder until the chat exists.
    T.Drawer {
        id: customerServiceDrawer
        objectName: "customer-service-drawer"
        edge: Qt.RightEdge
        width: Math.min(420, shell.width)
        height: shell.height
        modal: true
        dim: true
        // The template drawer has no motion of its own: without these its position stays 0 (off screen).
        enter: Transition { NumberAnimation { property: "position"; to: 1.0; duration: 220; easing.type: Easing.OutCubic } }
        exit: Transition { NumberAnimation { property: "position"; to: 0.0; duration: 180; easing.type: Easing.InCubic } }
        background: Rectangle {
            color: Theme.surface
            Rectangle {
                width: 1
                height: parent.height
                color: Theme.border
            }
        }
        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }
        // The chat's session controller, made (and connected) when the drawer first opens.
        property QtObject chat: null
        onAboutToShow: chat = shell.controller.customerService()

        Item {
            anchors.fill: parent
            Text {
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: 20
                text: "客服"
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            AppIconButton {
                objectName: "customer-service-drawer-close"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 12
                iconName: "close"
                tooltip: "关闭"
                onClicked: customerServiceDrawer.close()
            }
            Text {
                objectName: "customer-service-status"
                anchors.centerIn: parent
                text: !customerServiceDrawer.chat ? ""
                      : customerServiceDrawer.chat.usable ? "客服已连接"
                      : customerServiceDrawer.chat.failed ? customerServiceDrawer.chat.errorMessage
                      : "正在连接客服…"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
        }
    }
}
