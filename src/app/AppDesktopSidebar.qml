import QtQuick
import Mozhou.Design

Rectangle {
    id: sidebar
    objectName: "home-sidebar-desktop-surface"
    property var controller
    property bool showLabels: true
    signal customerService()
    signal purchase()
    color: Qt.rgba(0x21 / 255, 0x1F / 255, 0x1B / 255, 0.98)

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.border
    }

    Column {
        id: top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 20
        spacing: 0

        Item {
            width: 68
            height: 68
            anchors.horizontalCenter: parent.horizontalCenter
            Item {
                objectName: "home-sidebar-logo-surface"
                anchors.centerIn: parent
                width: 32
                height: 32
                Image {
                    objectName: "home-sidebar-logo"
                    anchors.fill: parent
                    source: "qrc:/assets/images/home/navigation_logo.png"
                    sourceSize: Qt.size(64, 64)
                    fillMode: Image.PreserveAspectFit
                }
            }
        }
        Item { width: 1; height: 18 }

        Repeater {
            model: sidebar.controller.navigationItems
            delegate: Item {
                id: entry
                required property var modelData
                readonly property bool active: sidebar.controller.currentPath, sidebar.controller.isItemActive(modelData.location)
                // A 60 x 68 tap target around a 58 x 62 box; the selection bar lies along the box's top edge, inside
                // it, so that it reads as the box's own and not as a line between two items.
                width: 60
                height: 68
                anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined

                Rectangle {
                    id: box
                    objectName: "home-sidebar-nav-box-" + entry.modelData.location
                    anchors.centerIn: parent
                    width: 58
                    height: 62
                    radius: 8
                    color: entry.active ? Theme.raisedSurface : (hover.hovered ? Theme.inputFill : "transparent")
                    Behavior on color { ColorAnimation { duration: 180 } }
                }
                Column {
                    anchors.centerIn: parent
                    spacing: 5
                    AppIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: entry.modelData.icon
                        size: 24
                        color: entry.active || hover.hovered ? Theme.text : Theme.textMuted
                    }
                    Text {
                        visible: sidebar.showLabels
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: entry.modelData.label
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.Bold
                        color: entry.active || hover.hovered ? Theme.text : Theme.textMuted
                    }
                }
                Rectangle {
                    objectName: "home-sidebar-nav-bar-" + entry.modelData.location
                    anchors.horizontalCenter: box.horizontalCenter
                    anchors.top: box.top
                    anchors.topMargin: 4
                    width: 24
                    height: 2
                    radius: 2
                    color: Theme.gold
                    opacity: entry.active ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 180 } }
                }
                HoverHandler {
                    id: hover
                    cursorShape: Qt.PointingHandCursor
                }
                TapHandler {
                    onTapped: sidebar.controller.selectShellTab(entry.modelData.location)
                }
                // Reached by Tab (a tap takes no focus, so focus here is the keyboard's), opened by Space or Enter.
                activeFocusOnTab: true
                Keys.onSpacePressed: sidebar.controller.selectShellTab(entry.modelData.location)
                Keys.onReturnPressed: sidebar.controller.selectShellTab(entry.modelData.location)
                AppFocusRing {
                    outset: -2
                    shown: entry.activeFocus
                }
                Accessible.role: Accessible.Button
                Accessible.name: entry.modelData.label
                objectName: "home-sidebar-nav-" + entry.modelData.location
            }
        }
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        spacing: 0

        // The points badge with the purchase entry 6 below it, 12 above the customer-service button, which sits 14
        // above the avatar.
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            HomeSidebarPointsBadge {
                anchors.horizontalCenter: parent.horizontalCenter
                pointsText: sidebar.controller.pointsText
            }
            // The purchase entry: 6 below the points badge; opens the add-on purchase page after a sign-in.
            Rectangle {
                id: purchaseEntry
                objectName: "home-sidebar-purchase"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 60
                height: purchaseContent.implicitHeight + 12
                radius: 10
                border.width: 1
                border.color: Theme.border
                color: purchaseHover.hovered ? Theme.alpha(Theme.gold, 0.16) : "transparent"
                Behavior on color { ColorAnimation { duration: 200 } }
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: "购买积分"
                Keys.onSpacePressed: sidebar.purchase()
                Keys.onReturnPressed: sidebar.purchase()
                Keys.onEnterPressed: sidebar.purchase()
                Column {
                    id: purchaseContent
                    anchors.centerIn: parent
                    spacing: 3
                    AppIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "shopping_bag"
                        size: 18
                        color: purchaseHover.hovered ? Theme.gold : Theme.textMuted
                    }
                    Text {
                        visible: sidebar.showLabels
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "购买积分"
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        font.weight: Font.Bold
                        color: purchaseHover.hovered ? Theme.gold : Theme.textMuted
                    }
                }
                HoverHandler {
                    id: purchaseHover
                    cursorShape: Qt.PointingHandCursor
                }
                TapHandler {
                    onTapped: sidebar.purchase()
                }
                AppFocusRing {
                    shown: purchaseEntry.activeFocus
                    controlRadius: 10
                }
            }
        }

        Item { width: 1; height: 12 }
        HomeSidebarCustomerServiceButton {
            anchors.horizontalCenter: parent.horizontalCenter
            onClicked: sidebar.customerService()
        }
        Item { width: 1; height: 14 }

        HomeSidebarAvatarMenu {
            anchors.horizontalCenter: parent.horizontalCenter
            avatarUrl: sidebar.controller.avatarUrl
            // The account's own pages mark the avatar, as a tab marks its item.
            active: sidebar.controller.currentPath, sidebar.controller.isItemActive("/profile")
                    || sidebar.controller.isItemActive("/settings")
            onCustomerService: sidebar.customerService()
            onProfile: sidebar.controller.selectShellTab("/profile")
            onSettings: sidebar.controller.selectShellTab("/settings")
        }
    }
}
