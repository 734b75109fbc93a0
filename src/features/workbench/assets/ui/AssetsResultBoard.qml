import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets
import Mozhou.Workbench.Widgets

// The wide assets page's result board, "故事素材": the header with the copy pill, then one virtualised list (the
// outline, the narrator card, the three kind sections as rows of 224 x 233 cards, and the shot script: its heading,
// each episode's header and each shot card as rows of their own) that Tab walks row by row, scrolling to the
// focused control, then the footer with the video chip and the next action. Only the rows near the view exist. The
// model decides; this file places.
Item {
    id: board

    property AssetsResultBoardModel model: null
    // The item the step's dialogs open over.
    property Item dialogContext: board

    objectName: "workbench-assets-result-board"

    function openPreview(assetId) {
        const shown = board.model ? board.model.rows.previewOf(assetId) : ({});
        if (!shown.url)
            return;
        const dialog = previewComponent.createObject(board.dialogContext, {assetId: shown.assetId, imageUrl: shown.url});
        dialog.open();
    }
    // Where a dragged shot card lands among its episode's cards: how many of the others' centres lie above its own.
    // The episode's cards are the list's rows from `row - from` on; one that is not made lies off screen, above the
    // dragged card when it comes before it.
    function shotDropIndex(row, from, count, offset) {
        const moved = scroll.itemAtIndex(row);
        if (!moved)
            return from;
        const centre = moved.y + moved.height / 2 + offset;
        let to = 0;
        for (let i = 0; i < count; ++i) {
            if (i === from)
                continue;
            const other = scroll.itemAtIndex(row - from + i);
            if (other ? other.y + other.height / 2 < centre : i < from)
                ++to;
        }
        return to;
    }
    function openUpload(kind) {
        if (board.model && board.model.rows.openUploadForm(kind)) {
            const dialog = uploadComponent.createObject(board.dialogContext, {form: board.model.rows.uploadForm});
            dialog.open();
        }
    }

    // Quotes are followed, and answers count, only while the board is on screen.
    Binding {
        target: board.model
        property: "shown"
        value: board.visible
        when: board.model !== null
    }
    Binding {
        target: board.model
        property: "columns"
        value: Math.max(1, Math.floor((scroll.width - 32 + 14) / (224 + 14)))
        when: board.model !== null
    }
    Component.onDestruction: if (board.model) board.model.shown = false

    StoryboardScriptSection {
        model: board.model ? board.model.shotScript : null
        dialogContext: board.dialogContext
    }

    Component {
        id: previewComponent
        AssetFullscreenPreview {
            onClosed: destroy()
        }
    }
    Component {
        id: uploadComponent
        AssetUploadDialog {
            onClosed: destroy()
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 22
        color: Qt.rgba(1, 1, 1, 0.035)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.08)
    }

    Item {
        id: header
        x: 16
        width: board.width - 32
        height: 58

        Rectangle {
            id: tile
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            radius: 9
            color: Qt.rgba(0.79, 0.65, 0.42, 0.16)
            AppIcon {
                anchors.centerIn: parent
                name: "description_outlined"
                color: "#C9A56A"
                size: 18
                width: 18
                height: 18
            }
        }
        Text {
            id: title
            anchors.left: tile.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: "故事素材"
            color: "#F4F0E6"
            font.pixelSize: 17
            font.weight: 800
        }
        Rectangle {
            objectName: "workbench-assets-result-pill"
            anchors.left: title.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: pillText.implicitWidth + 20
            height: 24
            radius: 12
            color: Qt.rgba(0.36, 0.75, 0.52, 0.14)
            Text {
                id: pillText
                objectName: "workbench-assets-result-pill-text"
                anchors.centerIn: parent
                text: board.model ? board.model.pillText : ""
                color: "#8FD7A8"
                font.pixelSize: 12
                font.weight: 600
            }
        }
    }

    AppFocusList {
        id: scroll
        objectName: "workbench-assets-board-scroll"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 240
        reuseItems: false
        // A board behind another step or page keeps none of its rows (nor their pictures): shown again, it makes
        // those near the view afresh, where it was left, the focused card focused again.
        model: board.model && visible ? board.model.boardRows : null
        keepsPlace: true
        cardKey: "assetId"
        delegate: Item {
            id: entry
            required property string rowType
            required property string kind
            required property string title
            required property string text
            required property string elementKey
            required property int count
            required property string regenerateLabel
            required property bool canRegenerate
            required property var assets
            required property int first
            required property int span
            required property string episodeId
            required property string shotId
            required property var shots
            required property bool firstShot
            required property bool lastShot
            required property int index
            readonly property bool scriptRow: rowType === "scriptHeading" || rowType === "scriptEpisode"
                                              || rowType === "scriptShot"

            x: 16
            width: scroll.width - 32
            height: rowType === "cards" ? 233 + 18
                  : rowType === "section" ? section.height + 12
                  : scriptRow ? scriptPart.height
                  : card.height + 16
            // A dragged shot card passes over the rows below it.
            z: scriptPart.item && scriptPart.item.dragging ? 10 : 0

            // Outline and narrator.
            Rectangle {
                id: card
                objectName: entry.rowType === "outline" || entry.rowType === "narrator" ? entry.elementKey : ""
                visible: entry.rowType === "outline" || entry.rowType === "narrator"
                y: entry.index === 0 ? 4 : 0
                width: entry.width
                height: visible ? cardColumn.implicitHeight + 28 : 0
                radius: 16
                color: Qt.rgba(1, 1, 1, 0.05)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.08)
                Column {
                    id: cardColumn
                    x: 14
                    y: 14
                    width: card.width - 28
                    spacing: 8
                    Text {
                        objectName: card.objectName.length > 0 ? card.objectName + "-title" : ""
                        width: parent.width
                        text: entry.title
                        color: "#F4F0E6"
                        font.pixelSize: 15
                        font.weight: 800
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: card.objectName.length > 0 ? card.objectName + "-text" : ""
                        width: parent.width
                        text: entry.text
                        color: "#B9B2A5"
                        font.pixelSize: 13
                        lineHeight: 1.5
                        wrapMode: Text.Wrap
                        maximumLineCount: 8
                        elide: Text.ElideRight
                    }
                }
            }

            AssetKindSection {
                id: section
                objectName: entry.rowType === "section" ? entry.elementKey : ""
                visible: entry.rowType === "section"
                y: 8
                width: entry.width
                height: visible ? implicitHeight : 0
                title: entry.title
                kind: entry.kind
                count: entry.count
                regenerateLabel: entry.regenerateLabel
                canRegenerate: entry.canRegenerate
                editable: board.model !== null && board.model.editable
                onAddRequested: (kind) => board.openUpload(kind)
                onRegenerateRequested: (kind) => board.model.generateKind(kind)
            }

            Row {
                visible: entry.rowType === "cards"
                spacing: 14
                Repeater {
                    model: ListWindow {
                        source: entry.rowType === "cards" ? entry.assets : null
                        first: entry.first
                        span: entry.rowType === "cards" ? entry.span : 0
                    }
                    delegate: Item {
                        id: cardBox
                        required property string assetId
                        required property string name
                        required property string description
                        required property string imageUrl
                        required property string thumbUrl
                        required property string useCase
                        required property string fit
                        required property string statusLabel
                        required property color statusColor
                        required property bool busy
                        required property bool isQueued

                        objectName: "workbench-asset-card-" + assetId
                        width: 224
                        height: 233

                        AssetCard {
                            width: 224
                            height: 233
                            assetId: cardBox.assetId
                            name: cardBox.name
                            description: cardBox.description
                            imageUrl: cardBox.imageUrl
                            thumbUrl: cardBox.thumbUrl
                            useCase: cardBox.useCase
                            fit: cardBox.fit
                            statusLabel: cardBox.statusLabel
                            statusColor: cardBox.statusColor
                            busy: cardBox.busy
                            isQueued: cardBox.isQueued
                            editable: board.model !== null && board.model.editable
                            onOpened: board.openPreview(cardBox.assetId)
                            onEditRequested: board.model.openDetail(cardBox.assetId, board.dialogContext)
                            onDeleteRequested: board.model.askDelete(cardBox.assetId)
                            onCancelQueued: board.model.rows.cancelQueued(cardBox.assetId)
                        }
                    }
                }
            }

            // The shot script's rows.
            Loader {
                id: scriptPart
                active: entry.scriptRow
                width: entry.width
                sourceComponent: entry.rowType === "scriptHeading" ? scriptHeading
                               : entry.rowType === "scriptEpisode" ? scriptEpisode : scriptShot
            }
            Component {
                id: scriptHeading
                StoryboardScriptHeading {
                    model: board.model ? board.model.shotScript : null
                }
            }
            Component {
                id: scriptEpisode
                ScriptEpisodeRow {
                    model: board.model ? board.model.shotScript : null
                    episodeId: entry.episodeId
                }
            }
            Component {
                id: scriptShot
                ScriptShotRow {
                    model: board.model ? board.model.shotScript : null
                    episodeId: entry.episodeId
                    shotId: entry.shotId
                    shots: entry.shots
                    firstShot: entry.firstShot
                    lastShot: entry.lastShot
                    onDropped: (from, offset) => board.model.shotScript.moveShot(
                                   entry.episodeId, from,
                                   board.shotDropIndex(entry.index, from, entry.shots ? entry.shots.count : 0, offset))
                    // The moved card keeps the focus; the list keeps it in view.
                    onMoved: Qt.callLater(() => {
                        scroll.forceLayout();
                        scroll.reveal(scroll.Window.activeFocusItem);
                    })
                }
            }
        }
    }

    Item {
        id: footer
        objectName: "workbench-assets-footer"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        height: 62

        Rectangle {
            anchors.top: parent.top
            width: parent.width
            height: 1
            color: Qt.rgba(1, 1, 1, 0.08)
        }
        AssetsMenuChip {
            objectName: "workbench-assets-footer-model-menu"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, footer.width - next.width - 16)
            label: board.model ? board.model.videoChipLabel : ""
            caption: "视频"
            hasAction: board.model !== null && board.model.videoSettingsEnabled
            onClicked: board.model.showVideoSettings(board.dialogContext)
        }
        AppButton {
            id: next
            objectName: "workbench-assets-next"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            label: board.model ? board.model.footerLabel : ""
            iconName: "chevron_right"
            variant: "primary"
            size: "small"
            loading: board.model !== null && board.model.nextRunning
            onClicked: board.model.next()
        }
    }

    Loader {
        active: board.model !== null && board.model.confirmOpen
        sourceComponent: AppConfirmDialog {
            objectName: board.model.confirmPurpose === "delete" ? "workbench-assets-delete-confirm"
                                                                 : "workbench-assets-generate-confirm"
            title: board.model.confirmTitle
            message: board.model.confirmMessage
            confirmLabel: board.model.confirmLabel
            destructive: true
            Component.onCompleted: open()
            onAnswered: (confirmed) => board.model.answerConfirm(confirmed)
        }
    }
}
