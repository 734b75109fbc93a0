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
            onPurchase: shell.controller.openPurchase()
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

    // The customer-service chat opens from the right; its page is made on open and goes on close.
    T.Drawer {
        id: customerServiceDrawer
        objectName: "customer-service-drawer"
        edge: Qt.RightEdge
        width: shell.controller.customerServiceDrawerWidth(shell.width)
        height: shell.height
        modal: true
        dim: true
        // The template drawer has no motion of its own: without these its position stays 0 (off screen).
        enter: Transition { NumberAnimation { property: "position"; to: 1.0; duration: 220; easing.type: Easing.OutCubic } }
        exit: Transition { NumberAnimation { property: "position"; to: 0.0; duration: 180; easing.type: Easing.InCubic } }
        background: Item {
            clip: true
            Rectangle {
                width: parent.width + 16
                height: parent.height
                radius: 16
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
            }
        }
        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }

        Loader {
            id: customerServiceContent
            anchors.fill: parent
            active: customerServiceDrawer.visible
            // The chat's page loads by URL: its types (and QtQuick.Controls) load on the first open, not with the
            // shell. The holder owns the page model, so both go when the drawer closes.
            sourceComponent: Item {
                id: customerServiceHolder
                Loader {
                    id: customerServiceSurface
                    anchors.fill: parent
                    Component.onCompleted: setSource("qrc:/Mozhou/Support/CustomerServiceDrawer.qml", {
                        pageModel: shell.controller.createCustomerServicePage(customerServiceHolder),
                        signedIn: shell.controller.signedIn
                    })
                    onLoaded: item.page.input.field.forceActiveFocus()
                }
                Binding {
                    target: customerServiceSurface.item
                    when: customerServiceSurface.item !== null
                    property: "signedIn"
                    value: shell.controller.signedIn
                }
                Connections {
                    target: customerServiceSurface.item
                    function onCloseRequested() { customerServiceDrawer.close() }
                    function onSignInRequested() {
                        customerServiceDrawer.close()
                        shell.controller.signInForCustomerService()
                    }
                }
            }
        }
    }

    // The purchase page is made when the sidebar's entry asks for it (after a sign-in) and goes when it closes. A
    // request while the last page is still closing opens a new one once that has gone, instead of being lost.
    Connections {
        target: shell.controller
        function onPurchaseRequested() {
            if (purchaseLoader.active)
                purchaseLoader.reopen = true;
            else
                purchaseLoader.active = true;
        }
    }
    Loader {
        id: purchaseLoader
        property bool reopen: false
        active: false
        // The page is made from its URL, so that the commerce types load when it is first asked for, not with the
        // shell. The holder owns the page and its model.
        sourceComponent: Item {
            id: purchaseHolder
            property QtObject page: null
            Component.onCompleted: {
                const component = Qt.createComponent("qrc:/Mozhou/Commerce/PurchasePage.qml");
                if (component.status !== Component.Ready) {
                    console.error(component.errorString());
                    return;
                }
                page = component.createObject(purchaseHolder, {
                    pageModel: shell.controller.createPurchasePage(purchaseHolder)
                });
                if (page)
                    page.open();
            }
            Connections {
                target: purchaseHolder.page
                function onClosed() {
                    Qt.callLater(() => {
                        purchaseLoader.active = false;
                        if (purchaseLoader.reopen) {
                            purchaseLoader.reopen = false;
                            purchaseLoader.active = true;
                        }
                    })
                }
            }
        }
    }
}
