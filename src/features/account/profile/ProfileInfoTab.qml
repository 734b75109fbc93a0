import QtQuick
import Mozhou.Design
import Mozhou.Account

// The details tab: avatar with name, join line and "更换头像"; the name field, phone, real-name state and
// registration date; "保存修改" at the end.
Item {
    id: tab

    required property ProfilePageController controller
    property bool compact: false
    property real minimumHeight: 0
    signal badgePressed()

    readonly property real margin: compact ? 16 : 28

    implicitHeight: Math.max(minimumHeight, column.implicitHeight + 2 * margin + (compact ? 0 : desktopSave.height + 28))

    component FieldLabel: Text {
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Theme.textMuted
    }

    // On compact layouts the tab sits in a view that does not scroll by itself: the page scrolls.
    Flickable {
        id: scroll
        objectName: tab.compact ? "profile-info-mobile-scroll" : "profile-info-body"
        anchors.fill: parent
        interactive: false
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * tab.margin

        Column {
            id: column
            x: tab.margin
            y: tab.margin
            width: scroll.width - 2 * tab.margin
            spacing: 18

            Item {
                id: header
                width: parent.width
                height: tab.compact ? headerRow.height + 14 + changeButton.height : 84

                Row {
                    id: headerRow
                    y: tab.compact ? 0 : (header.height - height) / 2
                    width: parent.width - (tab.compact ? 0 : changeButton.width + 16)
                    spacing: 14

                    ProfileAvatar {
                        anchors.verticalCenter: parent.verticalCenter
                        url: tab.controller.avatarUrl
                        size: 48
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: headerRow.width - 48 - headerRow.spacing
                        spacing: 4
                        Text {
                            objectName: "profile-info-name"
                            width: parent.width
                            text: tab.controller.nickname
                            font.family: Theme.fontFamily
                            font.pixelSize: 24
                            font.weight: Font.ExtraBold
                            color: Theme.text
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "profile-info-join-line"
                            visible: tab.controller.joinLine.length > 0
                            width: parent.width
                            text: tab.controller.joinLine
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.Bold
                            color: Theme.textMuted
                            elide: Text.ElideRight
                        }
                    }
                }
                AppButton {
                    id: changeButton
                    objectName: "profile-change-avatar"
                    x: tab.compact ? 0 : header.width - width
                    y: tab.compact ? headerRow.height + 14 : (header.height - height) / 2
                    width: tab.compact ? 96 : 86
                    label: "更换头像"
                    variant: "secondary"
                    size: "medium"
                    loading: tab.controller.saving
                    onClicked: tab.controller.changeAvatar()
                }
            }

            Rectangle { width: parent.width; height: 1; color: Theme.border }

            Column {
                width: parent.width
                spacing: 8
                FieldLabel { text: "用户名" }
                AppTextField {
                    objectName: "profile-name-input"
                    width: parent.width
                    size: "large"
                    variant: "standard"
                    controller: tab.controller.nameController
                    hint: "请输入用户名"
                    // Enter saves, as "保存修改" does.
                    onSubmitted: if (!tab.controller.saving) tab.controller.save()
                }
            }
            Column {
                width: parent.width
                spacing: 8
                FieldLabel { text: "手机号" }
                Rectangle {
                    objectName: "profile-phone-box"
                    width: parent.width
                    height: 43
                    radius: 8
                    color: Theme.alpha(Theme.inputFill, 0.6)
                    border.width: 1
                    border.color: Theme.border
                    Text {
                        objectName: "profile-phone"
                        anchors.verticalCenter: parent.verticalCenter
                        x: 14
                        width: parent.width - 28
                        text: tab.controller.phoneText
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        color: Theme.textMuted
                        elide: Text.ElideRight
                    }
                }
            }
            Column {
                width: parent.width
                spacing: 8
                FieldLabel { text: "实名认证" }
                RealNameBadge {
                    objectName: "profile-info-badge"
                    label: tab.controller.badgeLabel
                    tone: tab.controller.badgeTone
                    accessibleLabel: tab.controller.badgeAccessibleLabel
                    onClicked: tab.badgePressed()
                }
            }
            Column {
                width: parent.width
                spacing: 8
                FieldLabel { text: "注册时间" }
                Text {
                    objectName: "profile-registered-at"
                    text: tab.controller.registeredText
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: Theme.text
                }
            }

            Item { visible: tab.compact; width: 1; height: 10 }
            AppPressable {
                objectName: "profile-mobile-save"
                visible: tab.compact
                anchors.right: parent.right
                width: 128
                height: 42
                hasAction: !tab.controller.saving
                semanticLabel: "保存修改"
                onClicked: tab.controller.save()
                Rectangle {
                    width: 128
                    height: 42
                    radius: 8
                    opacity: tab.controller.saving ? 0.5 : 1
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#C9A56A" }
                        GradientStop { position: 1; color: "#E0C38F" }
                    }
                    // The dark label of the primary button: white reads at about 2:1 on this light gradient.
                    Text {
                        objectName: "profile-mobile-save-label"
                        anchors.centerIn: parent
                        text: "保存修改"
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        color: Theme.onPrimary
                    }
                }
            }
        }
    }

    // Wide: pushed to the bottom of the panel.
    AppButton {
        id: desktopSave
        objectName: "profile-desktop-save"
        visible: !tab.compact
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 28
        width: 128
        height: 42
        label: "保存修改"
        variant: "primary"
        size: "large"
        loading: tab.controller.saving
        onClicked: tab.controller.save()
    }
}
