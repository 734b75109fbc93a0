import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Account

// The page of "/settings": an app bar and the sections of tiles; the dialogs its flows ask for.
Rectangle {
    id: page

    required property SettingsPageController controller

    objectName: "settings-page"
    color: Theme.ink

    Component.onCompleted: controller.toastContext = page

    Item {
        id: appBar
        objectName: "settings-app-bar"
        width: parent.width
        height: 56
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "设置"
            font.family: Theme.fontFamily
            font.pixelSize: 20
            font.weight: Font.Bold
            color: Theme.text
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    Flickable {
        id: list
        objectName: "settings-list"
        AppVerticalWheel { flickable: list }
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: sections.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: sections
            width: list.width

            Repeater {
                model: page.controller.sections
                delegate: Column {
                    id: section
                    required property var modelData
                    width: sections.width

                    Text {
                        leftPadding: 16
                        rightPadding: 16
                        topPadding: 24
                        bottomPadding: 8
                        text: section.modelData.title
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.Bold
                        font.letterSpacing: 1.2
                        color: Theme.gold
                    }
                    Rectangle {
                        x: 16
                        width: parent.width - 32
                        height: tiles.implicitHeight
                        radius: 12
                        color: Theme.surface
                        border.width: 1
                        border.color: Theme.border
                        clip: true

                        Column {
                            id: tiles
                            width: parent.width
                            Repeater {
                                model: section.modelData.tiles
                                delegate: T.AbstractButton {
                                    id: tile
                                    required property var modelData
                                    required property int index
                                    readonly property color tint: modelData.danger ? Theme.danger : Theme.text
                                    objectName: "settings-" + modelData.key
                                    width: tiles.width
                                    implicitHeight: Math.max(56, content.implicitHeight + 20)
                                    enabled: true
                                    hoverEnabled: modelData.hasAction
                                    focusPolicy: modelData.hasAction ? Qt.StrongFocus : Qt.NoFocus
                                    Accessible.role: modelData.hasAction ? Accessible.Button : Accessible.StaticText
                                    Accessible.name: modelData.title
                                    onClicked: if (modelData.hasAction) page.controller.activate(modelData.key)

                                    background: Rectangle {
                                        color: tile.down && tile.modelData.hasAction ? Theme.alpha(Theme.text, 0.06)
                                             : tile.hovered ? Theme.alpha(Theme.text, 0.04) : "transparent"
                                        Rectangle {
                                            visible: tile.index > 0
                                            x: 56
                                            width: parent.width - 56
                                            height: 1
                                            color: Theme.border
                                        }
                                    }
                                    // Inside the row: the section's card clips what runs outside it.
                                    AppFocusRing {
                                        shown: tile.visualFocus
                                        controlRadius: 8
                                        outset: -2
                                    }

                                    contentItem: Item {
                                        id: content
                                        implicitHeight: Math.max(24, texts.implicitHeight)
                                        AppIcon {
                                            x: 16
                                            anchors.verticalCenter: parent.verticalCenter
                                            name: tile.modelData.icon
                                            size: 24
                                            width: 24
                                            height: 24
                                            color: tile.modelData.danger ? Theme.danger : Theme.textMuted
                                        }
                                        Column {
                                            id: texts
                                            x: 56
                                            width: parent.width - 56 - (chevron.visible ? 48 : 16)
                                            anchors.verticalCenter: parent.verticalCenter
                                            spacing: 2
                                            Text {
                                                width: parent.width
                                                text: tile.modelData.title
                                                font.family: Theme.fontFamily
                                                font.pixelSize: 15
                                                font.weight: Font.Medium
                                                color: tile.tint
                                                elide: Text.ElideRight
                                            }
                                            Text {
                                                objectName: "settings-" + tile.modelData.key + "-subtitle"
                                                visible: tile.modelData.subtitle !== undefined
                                                         && tile.modelData.subtitle !== null
                                                width: parent.width
                                                text: visible ? tile.modelData.subtitle : ""
                                                font.family: Theme.fontFamily
                                                font.pixelSize: 12
                                                color: Theme.mutedText
                                                elide: Text.ElideRight
                                            }
                                        }
                                        AppIcon {
                                            id: chevron
                                            visible: tile.modelData.hasAction
                                            anchors.right: parent.right
                                            anchors.rightMargin: 16
                                            anchors.verticalCenter: parent.verticalCenter
                                            name: "chevron_right"
                                            size: 20
                                            width: 20
                                            height: 20
                                            color: Theme.subtleText
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Loader {
        active: page.controller.confirmation.length > 0
        sourceComponent: AppConfirmDialog {
            objectName: "settings-confirm-dialog"
            title: page.controller.confirmTitle
            message: page.controller.confirmMessage
            confirmLabel: page.controller.confirmLabel
            destructive: page.controller.confirmDestructive
            Component.onCompleted: open()
            onAnswered: (confirmed) => page.controller.answerConfirmation(confirmed)
        }
    }

    Loader {
        active: page.controller.cancellationDialog !== null
        sourceComponent: AccountCancellationDialog {
            controller: page.controller.cancellationDialog
        }
    }

    Loader {
        active: page.controller.agreements.dialog !== null
        sourceComponent: AgreementDetailDialog {
            model: page.controller.agreements.dialog
            onClosed: page.controller.agreements.closed()
        }
    }
}
