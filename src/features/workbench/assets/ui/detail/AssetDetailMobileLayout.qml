import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Operations
import Mozhou.Workbench.Assets

// The narrow detail: header, hero with its candidates, the tab switch and its panel, the switcher and the generate
// bar. Its two flags live as long as it does.
Rectangle {
    id: layout

    required property AssetDetailPanel panel
    readonly property Item generateButton: generateBar

    objectName: "asset-detail-mobile-layout"
    color: Theme.ink

    AssetDetailMobileState { id: flags }

    Item {
        id: header

        width: parent.width
        height: 52

        AppIconButton {
            objectName: "asset-detail-back"
            x: 2
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tooltip: "返回"
            size: 48
            onClicked: layout.panel.requestClose()
        }
        Text {
            objectName: "asset-detail-title"
            anchors.centerIn: parent
            text: layout.panel.title
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: 800
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }

    Flickable {
        id: scroll
        AppVerticalWheel { flickable: scroll }

        anchors.top: header.bottom
        anchors.bottom: switcher.top
        width: parent.width
        contentHeight: content.height + 32
        clip: true

        Column {
            id: content

            x: 16
            y: 14
            width: scroll.width - 32
            spacing: 0

            Rectangle {
                id: hero

                objectName: "asset-detail-mobile-hero"
                width: parent.width
                height: width * 9 / 16
                radius: 16
                clip: true
                color: "#0D0C0A"

                AppPressable {
                    anchors.fill: parent
                    radius: 16
                    hasAction: layout.panel.heroUrl.trim().length > 0
                    semanticLabel: "查看素材大图"
                    onClicked: zoomLoader.active = true

                    WorkbenchAssetImage {
                        anchors.fill: parent
                        visible: layout.panel.heroUrl.trim().length > 0
                        imageUrl: layout.panel.heroUrl
                        thumbnailUrl: layout.panel.heroThumbnailUrl
                        useCase: "original"
                        fit: "cover"
                    }
                }
                // The picture's corners follow the hero's rounded frame (the page shows around it).
                CornerCaps {
                    objectName: "asset-detail-mobile-hero-corners-top"
                    width: hero.width
                    height: hero.radius
                    radius: hero.radius
                    color: layout.color
                }
                CornerCaps {
                    objectName: "asset-detail-mobile-hero-corners-bottom"
                    y: hero.height - height
                    width: hero.width
                    height: hero.radius
                    radius: hero.radius
                    alongBottom: true
                    color: layout.color
                }
                Rectangle {
                    objectName: "asset-detail-mobile-status"
                    x: 10
                    y: 10
                    height: 28
                    width: chipRow.implicitWidth + 16
                    radius: 8
                    color: Qt.rgba(0.05, 0.05, 0.04, 0.78)

                    Row {
                        id: chipRow

                        anchors.centerIn: parent
                        spacing: 4

                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: (layout.panel.heroQueued || layout.panel.heroRegenerating) ? "hourglass" : "check"
                            size: 15
                            width: 15
                            height: 15
                            color: Theme.gold
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: layout.panel.heroStatusLabel
                            color: Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            font.weight: 700
                        }
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 8
                    spacing: 4

                    AppIconButton {
                        objectName: "asset-detail-mobile-cancel-" + layout.panel.heroGrid
                        visible: layout.panel.heroQueued
                        iconName: "close"
                        tooltip: "取消排队"
                        size: 44
                        onClicked: layout.panel.cancelQueuedSlot(layout.panel.heroGrid - 1)
                    }
                    AppIconButton {
                        objectName: "asset-detail-mobile-regenerate-" + layout.panel.heroGrid
                        visible: !layout.panel.heroQueued
                        iconName: "refresh"
                        tooltip: layout.panel.heroRegenerateTooltip
                        size: 44
                        hasAction: layout.panel.heroRegenerateEnabled
                        onClicked: layout.panel.regenerateSlot(layout.panel.heroGrid - 1)
                    }
                    AppIconButton {
                        objectName: "asset-detail-mobile-fullscreen"
                        iconName: "fullscreen"
                        tooltip: "查看大图"
                        size: 44
                        hasAction: layout.panel.heroUrl.trim().length > 0
                        onClicked: zoomLoader.active = true
                    }
                }
                ProcessingScrim {
                    objectName: "asset-detail-mobile-hero-loading-" + layout.panel.heroGrid
                    anchors.fill: parent
                    visible: layout.panel.heroRegenerating
                    caption: "正在生成图片"
                }
            }

            Item { width: 1; height: 12 }
            Item {
                width: parent.width
                height: 20

                Text { text: "候选图"; color: Theme.text; font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: 800 }
                Text {
                    objectName: "asset-detail-mobile-candidate-count"
                    anchors.right: parent.right
                    text: layout.panel.candidateCountText
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }
            }
            Item { width: 1; height: 8 }
            ListView {
                objectName: "asset-detail-mobile-candidates"
                width: parent.width
                height: 56
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: layout.panel.candidates
                delegate: AppPressable {
                    id: candidate

                    required property int index
                    required property string imageUrl
                    required property string thumbnailUrl
                    required property bool selected
                    required property bool active
                    required property bool regenerating

                    objectName: "asset-detail-mobile-candidate-" + index
                    width: 76
                    height: 56
                    radius: 8
                    hasAction: candidate.active
                    semanticLabel: "选择候选图 " + (index + 1)
                    onClicked: layout.panel.selectSlot(candidate.index)

                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        clip: true
                        color: "#0D0C0A"
                        WorkbenchAssetImage {
                            anchors.fill: parent
                            visible: candidate.imageUrl.trim().length > 0
                            imageUrl: candidate.imageUrl
                            thumbnailUrl: candidate.thumbnailUrl
                            fit: "cover"
                        }
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: "transparent"
                        border.width: candidate.selected ? 2 : 1
                        border.color: candidate.selected ? Theme.gold : Theme.border
                        Behavior on border.color { ColorAnimation { duration: 160 } }
                    }
                    AppIcon {
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 4
                        visible: candidate.selected
                        name: "check_circle"
                        size: 14
                        width: 14
                        height: 14
                        color: Theme.gold
                    }
                    ProcessingScrim {
                        objectName: "asset-detail-mobile-candidate-loading-" + (candidate.index + 1)
                        anchors.fill: parent
                        visible: candidate.regenerating
                        caption: "正在生成图片"
                    }
                }
            }
            Item { width: 1; height: 14 }
            AssetDetailMobileTabs {
                width: parent.width
                showVersions: flags.showVersions
                onChooseEditor: flags.showVersions = false
                onChooseVersions: flags.showVersions = true
            }
            Item {
                width: parent.width
                height: flags.showVersions ? versions.height : editor.height

                AssetDetailEditorPanel {
                    id: editor

                    width: parent.width
                    panel: layout.panel
                    visible: opacity > 0
                    opacity: flags.showVersions ? 0 : 1
                    Behavior on opacity { NumberAnimation { duration: 180 } }
                }
                AssetVersionPanel {
                    id: versions

                    width: parent.width
                    panel: layout.panel
                    visible: opacity > 0
                    opacity: flags.showVersions ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 180 } }
                }
            }
        }
    }

    AssetSwitcher {
        id: switcher

        anchors.bottom: generateBar.top
        width: parent.width
        height: implicitHeight
        panel: layout.panel
        expanded: flags.switcherExpanded
        onToggle: flags.toggleSwitcher()
    }

    AssetGenerateBar {
        id: generateBar

        anchors.bottom: parent.bottom
        width: parent.width
        height: 68
        label: layout.panel.generateLabel
        actionEnabled: layout.panel.generateEnabled
        onGenerate: layout.panel.generate()
    }

    Loader {
        id: zoomLoader

        anchors.fill: parent
        z: 10
        active: false
        sourceComponent: AssetDetailZoomView {
            imageUrl: layout.panel.heroUrl
            thumbnailUrl: layout.panel.heroThumbnailUrl
            onClosePressed: zoomLoader.active = false
        }
        onLoaded: item.forceActiveFocus()
    }
}
