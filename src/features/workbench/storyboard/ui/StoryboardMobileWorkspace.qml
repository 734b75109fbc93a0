import QtQuick
import Mozhou.Design

// Below 600 px: the step header, quick settings, the focused storyboard as a large card with its actions, the rail
// of its episode, and a fixed footer to the preview step.
Item {
    id: workspace

    property var viewModel: null
    readonly property var vm: viewModel

    Flickable {
        id: list
        objectName: "storyboard-mobile-layout"
        AppVerticalWheel { flickable: list }
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: footer.top
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 16
            y: 16
            width: list.width - 32
            spacing: 16

            // Header
            Item {
                width: parent.width
                height: headerTexts.implicitHeight
                Column {
                    id: headerTexts
                    width: parent.width - 48
                    spacing: 4
                    Text { text: "第 3 / 4 步"; color: Theme.gold; font.family: Theme.fontFamily; font.pixelSize: 12 }
                    Text { text: "组织镜头节奏"; color: Theme.text; font.family: Theme.fontFamily; font.pixelSize: 22; font.weight: 800 }
                    Text {
                        width: parent.width
                        text: "检查镜头、配音和节奏，再进入视频预览。"
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }
                AppIconButton {
                    objectName: "storyboard-mobile-settings-button"
                    anchors.right: parent.right
                    iconName: "settings"
                    tooltip: "分镜生成设置"
                    onClicked: workspace.vm.openSettings()
                }
            }

            // Quick settings
            Row {
                objectName: "storyboard-mobile-quick-settings"
                width: parent.width
                spacing: 8
                AppPressable {
                    id: ratioChip
                    objectName: "storyboard-mobile-ratio-chip"
                    semanticLabel: workspace.vm ? workspace.vm.aspectRatioLabel : ""
                    width: ratioText.implicitWidth + 24
                    height: 34
                    onClicked: workspace.vm.openSettings()
                    Rectangle {
                        anchors.fill: parent
                        radius: 17
                        color: "#24201B"
                        border.color: "#3C372E"
                        Text {
                            id: ratioText
                            anchors.centerIn: parent
                            text: "▭ " + ratioChip.semanticLabel
                            color: Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                        }
                    }
                    AppFocusRing { shown: ratioChip.visualFocus; controlRadius: 17 }
                }
                AppPressable {
                    id: styleChip
                    objectName: "storyboard-mobile-style-chip"
                    semanticLabel: workspace.vm ? workspace.vm.styleLabel : ""
                    width: Math.max(60, parent.width - ratioChip.width - summary.width - 16)
                    height: 34
                    onClicked: workspace.vm.openStyleGallery()
                    Rectangle {
                        anchors.fill: parent
                        radius: 17
                        color: "#24201B"
                        border.color: "#3C372E"
                        Row {
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, parent.width - 16)
                            spacing: 4
                            AppIcon { name: "palette"; size: 14; width: 14; height: 14; color: Theme.textMuted; anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                width: Math.min(implicitWidth, styleChip.width - 40)
                                text: styleChip.semanticLabel
                                textFormat: Text.PlainText
                                color: Theme.text
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                                elide: Text.ElideRight
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                    AppFocusRing { shown: styleChip.visualFocus; controlRadius: 17 }
                }
                AppButton {
                    id: summary
                    objectName: "storyboard-mobile-settings-summary"
                    label: "调整设置"
                    variant: "text"
                    size: "medium"
                    onClicked: workspace.vm.openSettings()
                }
            }

            // Empty card
            Column {
                objectName: "storyboard-mobile-empty-card"
                visible: workspace.vm && !workspace.vm.hasFocused
                width: parent.width
                spacing: 10
                AppIcon { name: "movie"; size: 40; width: 40; height: 40; color: Theme.gold; anchors.horizontalCenter: parent.horizontalCenter }
                Text { text: "准备生成镜头"; color: Theme.text; font.family: Theme.fontFamily; font.pixelSize: 16; font.bold: true; anchors.horizontalCenter: parent.horizontalCenter }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "确认上方设置后，即可让 AI 拆分故事镜头。"
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                AppButton {
                    objectName: "storyboard-mobile-generate"
                    width: parent.width
                    label: "生成分镜"
                    iconName: "auto_awesome"
                    variant: "primary"
                    size: "medium"
                    onClicked: workspace.vm.generateStoryboards()
                }
            }

            // Focused card
            Column {
                objectName: workspace.vm && workspace.vm.hasFocused ? "storyboard-mobile-selected-shot-" + workspace.vm.focusedId : ""
                visible: workspace.vm && workspace.vm.hasFocused
                width: parent.width
                spacing: 12

                Rectangle {
                    width: parent.width
                    height: width * 9 / 16
                    radius: 8
                    color: "#201D19"
                    clip: true
                    StoryboardCardImage {
                        anchors.fill: parent
                        visible: workspace.vm && !workspace.vm.focusedPlayer && workspace.vm.focusedCoverUrl.length > 0
                        coverUrl: workspace.vm ? workspace.vm.focusedCoverUrl : ""
                        thumbnailUrl: workspace.vm ? workspace.vm.focusedThumbnailUrl : ""
                    }
                    StoryboardShotPlayer {
                        id: inlineVideo
                        objectName: workspace.vm && workspace.vm.focusedPlayer
                                    ? "storyboard-mobile-inline-video-" + workspace.vm.focusedId : ""
                        anchors.fill: parent
                        visible: player !== null
                        player: workspace.vm ? workspace.vm.focusedPlayer : null
                        // Pauses while the workspace is hidden behind another step or page.
                        onVisibleChanged: if (player) player.shown = visible
                        onPlayerChanged: if (player) player.shown = visible
                    }
                    StoryboardOverlayLabel {
                        x: 10
                        y: 10
                        text: workspace.vm ? workspace.vm.focusedShotLabel : ""
                    }
                    StoryboardOverlayLabel {
                        id: statusLabel
                        objectName: "storyboard-mobile-status"
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        y: 10
                        text: workspace.vm ? workspace.vm.focusedStatusLabel : ""
                        textColor: workspace.vm ? workspace.vm.focusedStatusColor : "white"
                    }
                    Rectangle {
                        objectName: "storyboard-mobile-busy"
                        anchors.fill: parent
                        visible: workspace.vm && workspace.vm.focusedBusy
                        color: Qt.rgba(0, 0, 0, 0.6)
                        AppSpinner { anchors.centerIn: parent; width: 32; height: 32; color: Theme.gold }
                    }
                    AppButton {
                        objectName: "storyboard-mobile-cancel"
                        visible: workspace.vm && workspace.vm.focusedCancellable
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.top: statusLabel.bottom
                        anchors.topMargin: 6
                        label: "取消"
                        iconName: "close"
                        variant: "text"
                        size: "small"
                        onClicked: workspace.vm.cancelSelectedShotTask()
                    }
                }

                Item {
                    width: parent.width
                    height: Math.max(titles.implicitHeight, 40)
                    Column {
                        id: titles
                        width: parent.width - 48
                        spacing: 2
                        Text {
                            width: parent.width
                            text: workspace.vm ? workspace.vm.focusedTitle : ""
                            textFormat: Text.PlainText
                            color: Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: 15
                            font.bold: true
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "storyboard-mobile-camera"
                            width: parent.width
                            text: workspace.vm ? workspace.vm.focusedCamera : ""
                            textFormat: Text.PlainText
                            color: Theme.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                    AppIconButton {
                        objectName: "storyboard-mobile-edit"
                        anchors.right: parent.right
                        iconName: "open_in_full"
                        tooltip: "编辑当前分镜"
                        onClicked: workspace.vm.editFocused()
                    }
                }

                Row {
                    width: parent.width
                    spacing: 10
                    AppButton {
                        objectName: "storyboard-mobile-voice"
                        width: (parent.width - 10) / 2
                        label: "配音字幕"
                        variant: "outline"
                        size: "medium"
                        onClicked: workspace.vm.openVoiceForFocused()
                    }
                    AppButton {
                        objectName: "storyboard-mobile-regenerate"
                        width: (parent.width - 10) / 2
                        label: "重新生成"
                        variant: "outline"
                        size: "medium"
                        onClicked: workspace.vm.regenerateFocused()
                    }
                }

                // Rail
                Column {
                    objectName: "storyboard-mobile-shot-rail"
                    width: parent.width
                    spacing: 8
                    Item {
                        width: parent.width
                        height: Math.max(railTitles.implicitHeight, nextEpisode.visible ? nextEpisode.height : 0)
                        Column {
                            id: railTitles
                            anchors.left: parent.left
                            anchors.right: nextEpisode.visible ? nextEpisode.left : parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            Text { text: "镜头列表"; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: 12 }
                            Text {
                                objectName: "storyboard-mobile-rail-title"
                                width: parent.width
                                text: workspace.vm ? workspace.vm.railTitle : ""
                                color: Theme.text
                                font.family: Theme.fontFamily
                                font.pixelSize: 14
                                font.bold: true
                                elide: Text.ElideRight
                            }
                        }
                        AppButton {
                            id: nextEpisode
                            objectName: "storyboard-mobile-next-episode"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            visible: workspace.vm !== null && workspace.vm.showNextEpisode
                            label: workspace.vm ? workspace.vm.nextEpisodeLabel : ""
                            variant: "text"
                            size: "medium"
                            hasAction: workspace.vm !== null && workspace.vm.nextEpisodeEnabled
                            onClicked: workspace.vm.generateNextEpisode()
                        }
                    }
                    // Only the tiles near the view are made; Tab still walks every one and scrolls it into view.
                    AppFocusList {
                        objectName: "storyboard-mobile-rail-list"
                        width: parent.width
                        height: 84
                        orientation: ListView.Horizontal
                        spacing: 8
                        clip: true
                        // Behind another step or page the rail keeps none of its tiles (nor their covers); shown
                        // again, it is where it was left, the focused tile focused again.
                        model: workspace.vm && visible ? workspace.vm.rail : null
                        keepsPlace: true
                        cardKey: "storyboardId"
                        delegate: AppPressable {
                            id: tile
                            required property int index
                            required property string storyboardId
                            required property string shotLabel
                            required property string coverUrl
                            required property string thumbnailUrl
                            required property bool focused
                            required property string accessibleName
                            objectName: "storyboard-mobile-rail-item-" + storyboardId
                            semanticLabel: accessibleName
                            Accessible.selected: focused
                            width: 86
                            height: 84
                            onClicked: workspace.vm.focus(storyboardId)
                            onActiveFocusChanged: {
                                // A tile focused again as the rail comes back stays where it was left.
                                if (activeFocus && !ListView.view.focusRestoring)
                                    ListView.view.positionViewAtIndex(index, ListView.Contain);
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: 8
                                color: "#201D19"
                                border.width: tile.focused ? 2 : 1
                                border.color: tile.focused ? Theme.gold : "#3C372E"
                                clip: true
                                StoryboardCardImage {
                                    anchors.fill: parent
                                    anchors.margins: 2
                                    visible: tile.coverUrl.length > 0
                                    coverUrl: tile.coverUrl
                                    thumbnailUrl: tile.thumbnailUrl
                                }
                                StoryboardOverlayLabel {
                                    x: 6
                                    anchors.bottom: parent.bottom
                                    anchors.bottomMargin: 6
                                    text: tile.shotLabel
                                }
                            }
                            AppFocusRing { shown: tile.visualFocus; outset: -2 }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: footer
        objectName: "storyboard-mobile-footer"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 68
        color: "#1A1713"
        border.color: "#3C372E"
        AppButton {
            objectName: "workbench-storyboard-next"
            anchors.fill: parent
            anchors.margins: 12
            label: "下一步 · 视频预览"
            variant: "primary"
            size: "medium"
            onClicked: workspace.vm.goToPreview()
        }
    }
}
