import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

// The sidebar's avatar: pressing it opens a menu beside it with customer service, the personal centre and the
// settings.
Item {
    id: menu
    objectName: "home-sidebar-avatar-menu"
    property string avatarUrl: ""
    // On the account's own pages: a ring around the avatar marks where the user is.
    property bool active: false
    signal customerService()
    signal profile()
    signal settings()

    width: 36
    height: 36

    Rectangle {
        objectName: "home-sidebar-avatar-active"
        anchors.centerIn: parent
        width: parent.width + 8
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Theme.text
        visible: menu.active
    }
    CurrentUserAvatar {
        anchors.fill: parent
        size: 36
        borderWidth: 2
        borderColor: Theme.gold
        avatarUrl: menu.avatarUrl
    }

    // The menu opens on the press, not the release, 48 to the right of the press and 20 above it.
    TapHandler {
        onPressedChanged: if (pressed) menu.openAt(point.position.x, point.position.y)
    }
    function openAt(x, y) {
        popup.x = x + 48
        popup.y = y - 20
        popup.open()
    }
    // Reached by Tab (a tap takes no focus, so focus here is the keyboard's), opened by Space or Enter.
    activeFocusOnTab: true
    Keys.onSpacePressed: menu.openAt(menu.width / 2, menu.height / 2)
    Keys.onReturnPressed: menu.openAt(menu.width / 2, menu.height / 2)
    AppFocusRing {
        shown: menu.activeFocus && !popup.visible
        controlRadius: menu.width / 2
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    Accessible.role: Accessible.Button
    Accessible.name: "账户菜单"

    T.Popup {
        id: popup
        objectName: "home-sidebar-avatar-menu-popup"
        // Kept within the window.
        margins: 8
        padding: 6
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        implicitWidth: 160
        implicitHeight: entries.implicitHeight + topPadding + bottomPadding

        background: Rectangle {
            color: Theme.raisedSurface
            radius: 12
            border.color: Theme.border
            border.width: 1
        }

        contentItem: Column {
            id: entries
            spacing: 0
            Repeater {
                model: [
                    { key: "home-sidebar-customer-service-menu", icon: "support_agent", label: "客服" },
                    { key: "home-sidebar-profile-menu", icon: "person_outline", label: "个人中心" },
                    { key: "home-sidebar-settings-menu", icon: "settings", label: "设置" }
                ]
                delegate: T.AbstractButton {
                    id: entry
                    required property var modelData
                    required property int index
                    objectName: modelData.key
                    width: entries.width
                    height: 44
                    hoverEnabled: true
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: modelData.label
                    background: Rectangle {
                        radius: 6
                        color: entry.hovered ? Theme.inputFill : "transparent"
                    }
                    contentItem: Row {
                        leftPadding: 10
                        spacing: 10
                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: entry.modelData.icon
                            size: 20
                            color: Theme.textMuted
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.modelData.label
                            color: Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.Medium
                        }
                    }
                    onClicked: {
                        popup.close()
                        if (index === 0) menu.customerService()
                        else if (index === 1) menu.profile()
                        else menu.settings()
                    }
                }
            }
        }
    }
}
