import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Preview

// The preview step's page, laid out by its own width: wide (600 and more) the action bar over the stage with the
// episode column beside it and the timeline below; narrow one scrolling list (header, player card, episode strip,
// timeline card) over the footer of compact actions. A load that failed outright shows "时间轴加载失败" with "重试"
// in place of the body. The page is one focus region: a press anywhere gives it focus, and Space toggles playback.
// The stage and the timeline go into their slots.
Item {
    id: page
    objectName: "mv-preview-shortcuts"

    required property PreviewPageModel model
    property bool active: true

    Binding {
        target: page.model
        property: "width"
        value: page.width
    }
    Binding {
        target: page.model
        property: "shown"
        value: page.visible && page.active
    }

    Keys.onPressed: (event) => { event.accepted = page.model.handleKey(event.key, true, event.isAutoRepeat) }

    // A page that goes away is no longer shown: its pending first-clip step does nothing.
    Component.onDestruction: page.model.shown = false
    Component.onCompleted: Qt.callLater(() => {
        if (page && page.visible && page.active)
            page.forceActiveFocus();
    })

    Item {
        id: content
        objectName: page.model.pageKey
        anchors.fill: parent

        Loader {
            anchors.fill: parent
            active: !page.model.narrow
            sourceComponent: wideLayout
        }
        Loader {
            anchors.fill: parent
            active: page.model.narrow
            sourceComponent: narrowLayout
        }
    }

    // Takes no press for itself: focus comes to the page first, then to whatever control was pressed.
    MouseArea {
        anchors.fill: parent
        z: 1000
        acceptedButtons: Qt.AllButtons
        onPressed: (mouse) => {
            page.forceActiveFocus(Qt.MouseFocusReason);
            mouse.accepted = false;
        }
    }

    Component {
        id: failureView
        Item {
            objectName: "preview-load-failure"
            Column {
                anchors.centerIn: parent
                spacing: 16
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "时间轴加载失败"
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    color: Theme.textMuted
                }
                AppButton {
                    objectName: "preview-load-retry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    label: "重试"
                    variant: "primary"
                    size: "medium"
                    onClicked: page.model.retry()
                }
            }
        }
    }

    Component {
        id: wideLayout
        Item {
            PreviewActionBar {
                id: bar
                objectName: "preview-action-bar"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 56
                PreviewActionButton {
                    objectName: "workbench-export-video"
                    label: "导出视频"
                    iconName: "download"
                    compactKey: page.model.compactButtonKey(label)
                    hasAction: page.model.canExport
                    onClicked: page.model.openExport()
                }
                PreviewActionButton {
                    objectName: "workbench-download-export"
                    label: "下载"
                    iconName: "file_download"
                    compactKey: page.model.compactButtonKey(label)
                    onClicked: page.model.openDownloads()
                }
            }

            Loader {
                anchors.fill: body
                active: page.model.showsFailure
                sourceComponent: failureView
            }

            Item {
                id: body
                objectName: "preview-wide-body"
                anchors.top: bar.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                visible: !page.model.showsFailure

                // Behind the stage and the timeline, where they are placed.
                Rectangle {
                    anchors.fill: stageSlot
                    radius: 8
                    color: "black"
                }
                Rectangle {
                    anchors.fill: timelineSlot
                    radius: 8
                    color: "black"
                }

                Item {
                    id: stageSlot
                    objectName: "preview-stage-slot"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.right: episodeColumn.left
                    anchors.bottom: timelineSlot.top
                    anchors.leftMargin: 16
                    anchors.topMargin: 16
                    anchors.rightMargin: 12
                    anchors.bottomMargin: 12
                    Loader {
                        anchors.fill: parent
                        active: page.model.stage !== null
                        sourceComponent: PreviewStageCard { model: page.model.stage }
                    }
                }

                PreviewEpisodeSelector {
                    id: episodeColumn
                    objectName: "preview-episode-column"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.bottom: timelineSlot.top
                    anchors.rightMargin: 16
                    anchors.topMargin: 16
                    anchors.bottomMargin: 12
                    width: 126
                    entries: page.model.episodes
                    onChosen: (episodeId) => page.model.chooseEpisode(episodeId)
                }

                Item {
                    id: timelineSlot
                    objectName: "preview-timeline-slot"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 16
                    height: 190
                    PreviewTimeline {
                        anchors.fill: parent
                        model: page.model.timeline
                        showToolbar: page.model.timelineShowsToolbar
                        labelWidth: page.model.timelineLabelWidth
                    }
                }
            }
        }
    }

    Component {
        id: narrowLayout
        Item {
            Loader {
                anchors.fill: list
                active: page.model.showsFailure
                sourceComponent: failureView
            }

            Flickable {
                id: list
                objectName: "preview-mobile-layout"
                AppVerticalWheel { flickable: list }
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: footer.top
                visible: !page.model.showsFailure
                clip: true
                contentWidth: width
                contentHeight: column.height
                boundsBehavior: Flickable.StopAtBounds

                // Scrolls a control that takes keyboard focus into view.
                function reveal(target) {
                    for (let p = target; p; p = p.parent) {
                        if (p !== column)
                            continue;
                        const top = target.mapToItem(column, 0, 0).y;
                        const bottom = top + target.height;
                        if (top < contentY)
                            contentY = Math.max(0, top - 8);
                        else if (bottom > contentY + height)
                            contentY = Math.min(contentHeight - height, bottom - height + 8);
                        return;
                    }
                }
                Connections {
                    target: list.Window.window
                    function onActiveFocusItemChanged() {
                        const window = list.Window.window;
                        if (window && window.activeFocusItem)
                            list.reveal(window.activeFocusItem);
                    }
                }

                Column {
                    id: column
                    width: list.width
                    topPadding: 16
                    bottomPadding: 16
                    spacing: 12

                    PreviewStageHeader {
                        objectName: "preview-mobile-stage-header"
                        x: 16
                        width: parent.width - 32
                    }

                    Rectangle {
                        objectName: "preview-mobile-player-stage"
                        x: 16
                        width: parent.width - 32
                        height: width * 9 / 16
                        radius: 8
                        color: "black"
                        Item {
                            objectName: "preview-stage-slot"
                            anchors.fill: parent
                            Loader {
                                anchors.fill: parent
                                active: page.model.stage !== null
                                sourceComponent: PreviewStageCard { model: page.model.stage }
                            }
                        }
                    }

                    Rectangle {
                        objectName: "preview-mobile-episode-card"
                        x: 16
                        width: parent.width - 32
                        height: strip.height + 24
                        radius: 8
                        color: Theme.surface
                        border.width: 1
                        border.color: Theme.border
                        PreviewEpisodeSelector {
                            id: strip
                            objectName: "preview-mobile-episode-strip"
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.margins: 12
                            height: 40
                            compact: true
                            entries: page.model.episodes
                            onChosen: (episodeId) => page.model.chooseEpisode(episodeId)
                        }
                    }

                    Rectangle {
                        objectName: "preview-mobile-timeline-card"
                        x: 16
                        width: parent.width - 32
                        height: 218
                        radius: 8
                        color: "black"
                        Item {
                            objectName: "preview-timeline-slot"
                            anchors.fill: parent
                            PreviewTimeline {
                                anchors.fill: parent
                                model: page.model.timeline
                                showToolbar: page.model.timelineShowsToolbar
                                labelWidth: page.model.timelineLabelWidth
                            }
                        }
                    }
                }
            }

            Item {
                id: footer
                objectName: "preview-mobile-actions-footer"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 44 + 24

                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    height: 1
                    color: Theme.border
                }

                Row {
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 12
                    PreviewActionButton {
                        objectName: "workbench-export-video"
                        width: (parent.width - parent.spacing) / 2
                        height: 44
                        compact: true
                        label: "导出视频"
                        iconName: "download"
                        compactKey: page.model.compactButtonKey(label)
                        hasAction: page.model.canExport
                        onClicked: page.model.openExport()
                    }
                    PreviewActionButton {
                        objectName: "workbench-download-export"
                        width: (parent.width - parent.spacing) / 2
                        height: 44
                        compact: true
                        label: "下载"
                        iconName: "file_download"
                        compactKey: page.model.compactButtonKey(label)
                        onClicked: page.model.openDownloads()
                    }
                }
            }
        }
    }
}
