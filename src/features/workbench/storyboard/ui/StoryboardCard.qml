import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Operations
import Mozhou.Workbench.Widgets

// One storyboard of the board: media with its status badge, the more and delete buttons, the processing scrim and
// the queue cancel; the info area with the header, title, prompt and, selected on a wide board, the actions row.
// Every press goes to the step's view model. On a wide board a card with a generated video plays it, muted, while
// the pointer rests on it (the board's card video holds it). The card and each of its buttons are stops of their own
// for Tab (a focus scope would hand the keyboard back to the button it last held, and Shift+Tab could not pass it);
// the board's list keeps the focused one in view.
Item {
    id: card

    required property string storyboardId
    required property string header
    required property string title
    required property bool showTitle
    required property string prompt
    required property bool promptRich
    required property string statusLabel
    required property string statusTone
    required property string statusIcon
    required property color statusColor
    required property string coverUrl
    required property string thumbnailUrl
    required property bool doneWithVideo
    required property bool processing
    required property string queueLabel
    required property bool queued
    required property bool selected
    required property bool deleting
    required property bool showDelete
    required property bool hasActions
    required property string generateLabel
    required property string priceLabel
    required property bool generateEnabled
    required property bool submitting
    required property bool linePattern
    required property bool placeholder
    // "取消排队" for a queued regeneration, "取消生成" for one being generated, else empty (no cancel).
    required property string cancelTooltip
    required property bool detailLoading

    property var viewModel: null
    property bool wide: true
    // What shows around the card (the production board), for the media's rounded top corners.
    property color backdrop: "#171512"
    readonly property bool hovered: hover.hovered
    readonly property bool framed: wide && (hovered || selected)
    readonly property var cardVideo: viewModel && viewModel.board ? viewModel.board.cardVideo : null
    readonly property bool videoShown: cardVideo !== null && cardVideo.activeId === storyboardId
                                       && cardVideo.controller !== null

    onHoveredChanged: {
        if (!cardVideo)
            return
        if (hovered && doneWithVideo)
            cardVideo.enter(storyboardId)
        else if (!hovered)
            cardVideo.leave(storyboardId)
    }
    // A video that arrives while the pointer rests on the card plays at once.
    onDoneWithVideoChanged: {
        if (cardVideo && hovered && doneWithVideo)
            cardVideo.enter(storyboardId)
    }
    Component.onDestruction: {
        if (cardVideo)
            cardVideo.leave(storyboardId)
    }

    objectName: selected ? "storyboard-card-selected-" + storyboardId : "storyboard-card-" + storyboardId
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: header
    Accessible.selected: selected

    Keys.onReturnPressed: viewModel.openDetail(storyboardId)
    Keys.onEnterPressed: viewModel.openDetail(storyboardId)
    Keys.onDeletePressed: viewModel.requestDelete(storyboardId)
    Keys.onSpacePressed: viewModel.select(storyboardId)

    HoverHandler {
        id: hover
        enabled: card.wide
    }
    TapHandler {
        onTapped: {
            if (card.wide)
                card.viewModel.select(card.storyboardId)
            else
                card.viewModel.openDetail(card.storyboardId)
        }
    }

    Rectangle {
        id: frame
        objectName: "storyboard-card-frame"
        anchors.fill: parent
        radius: card.wide ? 6 : 8
        color: "#1D1A16"
        // No clip: all it holds lies inside it, and a clip cut its edge's right column at a fractional width.

        Item {
            id: media
            objectName: "storyboard-card-media-" + card.storyboardId
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 1
            height: parent.height - info.height - 2

            Loader {
                anchors.fill: parent
                sourceComponent: card.coverUrl.length > 0 ? coverComponent
                               : card.doneWithVideo ? videoReadyComponent : placeholderComponent
            }
            Component {
                id: coverComponent
                Item {
                    StoryboardCardImage {
                        objectName: "storyboard-card-cover-" + card.storyboardId
                        anchors.fill: parent
                        coverUrl: card.coverUrl
                        thumbnailUrl: card.thumbnailUrl
                    }
                    Rectangle {
                        anchors.fill: parent
                        visible: card.wide
                        color: "#0C0B09"
                        opacity: card.hovered ? 0 : 0.36
                        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
                    }
                }
            }
            // The hover video over the cover, centred at its own aspect ratio; made only while it plays.
            Loader {
                anchors.fill: parent
                active: card.videoShown
                sourceComponent: Rectangle {
                    color: "#0C0B09"
                    VideoView {
                        objectName: "storyboard-card-video-" + card.storyboardId
                        anchors.fill: parent
                        controller: card.videoShown ? card.cardVideo.controller : null
                        aspectRatio: card.videoShown ? card.cardVideo.aspectRatio : 1
                    }
                }
            }
            Component {
                id: videoReadyComponent
                Rectangle {
                    color: "#151310"
                    Text {
                        anchors.centerIn: parent
                        text: "▶"
                        color: "#4CAF50"
                        font.pixelSize: 38
                    }
                }
            }
            Component {
                id: placeholderComponent
                StoryboardStatusPlaceholder {
                    objectName: "storyboard-card-placeholder-" + card.storyboardId
                    iconName: card.statusIcon
                    iconColor: card.statusColor
                    linePattern: card.linePattern
                }
            }

            AppBadge {
                objectName: "storyboard-card-status-" + card.storyboardId
                x: 8
                y: 8
                label: card.statusLabel
                tone: card.statusTone
                size: "small"
            }

            AppPressable {
                objectName: "storyboard-card-more-" + card.storyboardId
                visible: card.wide
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 4
                width: 30
                height: 30
                semanticLabel: "选中分镜"
                opacity: card.hovered ? 1.0 : 0.74
                Behavior on opacity { NumberAnimation { duration: 180 } }
                onClicked: card.viewModel.select(card.storyboardId)
                Text {
                    anchors.centerIn: parent
                    text: "⋯"
                    color: Theme.text
                    font.pixelSize: 18
                }
            }

            // The delete button, which only the selected card shows.
            Loader {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                width: 32
                height: 32
                active: card.showDelete
                sourceComponent: AppPressable {
                    objectName: "storyboard-card-delete-" + card.storyboardId
                    semanticLabel: card.deleting ? "正在删除" : "删除分镜"
                    hasAction: !card.deleting
                    onClicked: card.viewModel.requestDelete(card.storyboardId)
                    AppIcon {
                        anchors.centerIn: parent
                        visible: !card.deleting
                        name: "delete_outline"
                        size: 20
                        width: 20
                        height: 20
                        color: "white"
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: card.deleting
                        text: "⌛"
                        color: "white"
                        font.pixelSize: 16
                    }
                }
            }

            Loader {
                anchors.fill: parent
                active: card.processing
                sourceComponent: ProcessingScrim {
                    objectName: "storyboard-card-loading-" + card.storyboardId
                    caption: card.queueLabel
                }
            }

            // Made only for a card that can be cancelled: a button with its tooltip is many objects.
            Loader {
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 6
                width: 28
                height: 28
                active: card.cancelTooltip.length > 0
                sourceComponent: Rectangle {
                    radius: 14
                    color: Qt.rgba(0, 0, 0, 0.62)
                    AppIconButton {
                        objectName: "storyboard-card-cancel-" + card.storyboardId
                        anchors.centerIn: parent
                        iconName: "close"
                        tooltip: card.cancelTooltip
                        size: 28
                        iconSize: 16
                        color: "white"
                        onClicked: card.viewModel.cancelQueue(card.storyboardId)
                    }
                }
            }
        }

        Column {
            id: info
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            padding: 10
            spacing: 0
            height: card.wide ? 168 : implicitHeight

            Text {
                objectName: "storyboard-card-header-" + card.storyboardId
                width: info.width - 20
                text: card.header + (!card.hasActions && width >= 72 ? "  ⋯" : "")
                textFormat: Text.PlainText
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Item { width: 1; height: 5 }
            Text {
                visible: card.showTitle
                width: info.width - 20
                text: card.title
                textFormat: Text.PlainText
                color: "#E9E1D2"
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: 700
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Item { visible: card.showTitle; width: 1; height: 4 }
            Text {
                id: promptText
                objectName: "storyboard-card-prompt-" + card.storyboardId
                width: info.width - 20
                readonly property int lines: card.wide ? 8 : 2
                readonly property real lineBox: 13 * 1.58
                height: Math.min(implicitHeight, lines * lineBox,
                                 card.wide ? Math.max(lineBox, info.height - y - (card.selected && card.hasActions ? 52 : 10)) : lines * lineBox)
                text: card.prompt
                textFormat: card.promptRich ? Text.RichText : Text.PlainText
                color: "#B9B1A3"
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: 500
                lineHeight: 1.58
                wrapMode: Text.Wrap
                maximumLineCount: lines
                elide: Text.ElideRight
                clip: true
            }
            Item { visible: card.selected && card.hasActions; width: 1; height: 10 }
            // The actions of the selected card, made only for it.
            Loader {
                width: info.width - 20
                active: card.selected && card.hasActions
                sourceComponent: Row {
                    objectName: "storyboard-card-actions-" + card.storyboardId
                    spacing: 6
                    StoryboardIconTile {
                        objectName: "storyboard-card-edit-prompt-" + card.storyboardId
                        label: "编辑提示词"
                        glyph: "✎"
                        busy: card.detailLoading
                        busyKey: "storyboard-card-detail-loading-" + card.storyboardId
                        onClicked: card.viewModel.selectAndPin(card.storyboardId)
                    }
                    StoryboardIconTile {
                        objectName: "storyboard-card-edit-detail-" + card.storyboardId
                        label: "编辑详情"
                        glyph: "☰"
                        onClicked: card.viewModel.openDetail(card.storyboardId)
                    }
                    StoryboardGeneratePill {
                        objectName: "storyboard-card-generate-video-" + card.storyboardId
                        width: parent.width - 2 * (32 + 6)
                        label: card.generateLabel
                        priceLabel: card.priceLabel
                        busy: card.submitting
                        hasAction: card.generateEnabled
                        onClicked: card.viewModel.generate(card.storyboardId)
                    }
                }
            }
        }

        CornerCaps {
            objectName: "storyboard-card-corners-" + card.storyboardId
            width: parent.width
            height: frame.radius
            radius: frame.radius
            color: card.backdrop
        }
        // The frame's edge over the media, so that it shows beside and above the picture as well.
        Rectangle {
            objectName: "storyboard-card-edge-" + card.storyboardId
            anchors.fill: parent
            radius: frame.radius
            color: "transparent"
            border.width: card.framed ? 1.25 : 1
            border.color: card.framed ? "#C9A56A" : "#3C372E"
            Behavior on border.color {
                ColorAnimation { duration: 180; easing.type: Easing.OutCubic }
            }
        }
    }

    AppFocusRing {
        shown: card.activeFocus
        controlRadius: frame.radius
    }
}
