import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// The shot script of the current copy: heading, the total, then per episode its header and its cards in a
// non-scrolling list. The model decides; this file places and reports presses, drags and keys.
Column {
    id: section

    property StoryboardScriptSectionModel model: null
    // The item the section's dialogs open over.
    property Item dialogContext: section

    objectName: "workbench-storyboard-script-section"
    spacing: 14

    // A confirmation or a command answered after the section went changes nothing.
    Binding {
        target: section.model
        property: "shown"
        value: section.visible
        when: section.model !== null
    }
    Binding {
        target: section.model
        property: "toastContext"
        value: section.dialogContext
        when: section.model !== null
    }
    Component.onDestruction: if (section.model) section.model.shown = false

    // Where a dragged card lands: how many of the other cards' centres lie above its own.
    function dropIndex(list, from, offset) {
        const moved = list.itemAt(from);
        if (!moved)
            return from;
        const centre = moved.y + moved.height / 2 + offset;
        let to = 0;
        for (let i = 0; i < list.count; ++i) {
            const other = list.itemAt(i);
            if (i !== from && other && other.y + other.height / 2 < centre)
                ++to;
        }
        return to;
    }

    Row {
        spacing: 8
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "description_outlined"
            color: "#C9A56A"
            size: 18
            width: 18
            height: 18
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "分镜剧本"
            color: "#F4F0E6"
            font.pixelSize: 16
            font.weight: 800
        }
    }
    Column {
        spacing: 4
        Text {
            text: "剧本摘要"
            color: "#F4F0E6"
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "workbench-storyboard-script-shot-count"
            text: "• 分镜数量：" + (section.model ? section.model.shotCount : 0)
            color: Theme.gold
            font.pixelSize: 13
        }
    }
    Text {
        visible: !section.model || section.model.episodes.count === 0
        text: "暂无分镜数据"
        color: Theme.textMuted
        font.pixelSize: 13
    }

    Repeater {
        model: section.model ? section.model.episodes : null
        delegate: Column {
            id: episode
            required property string episodeId
            required property string elementKey
            required property string title
            required property string subtitle
            required property int count
            required property bool inSelection
            required property int selectedCount
            required property bool canEnterSelection
            required property bool canLeaveSelection
            required property bool canDeleteSelected
            required property string deleteSelectedLabel
            required property bool showWarning
            required property bool canAdd
            required property bool canReorder
            required property bool batchDeleting
            required property var shots

            width: section.width
            spacing: 10

            EpisodeShotHeader {
                objectName: episode.elementKey
                width: episode.width
                episodeId: episode.episodeId
                title: episode.title
                subtitle: episode.subtitle
                readOnly: section.model.readOnly
                inSelection: episode.inSelection
                canEnterSelection: episode.canEnterSelection
                canLeaveSelection: episode.canLeaveSelection
                canDeleteSelected: episode.canDeleteSelected
                deleteSelectedLabel: episode.deleteSelectedLabel
                showWarning: episode.showWarning
                canAdd: episode.canAdd
                batchDeleting: episode.batchDeleting
                onEnterSelection: section.model.enterSelection(episode.episodeId)
                onLeaveSelection: section.model.leaveSelection()
                onDeleteSelected: section.model.deleteSelectedShots(episode.episodeId)
                onAddShot: section.model.openAddShot(episode.episodeId)
            }

            Rectangle {
                width: episode.width
                height: cards.implicitHeight + 20
                radius: 12
                color: Qt.rgba(1, 1, 1, 0.025)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.08)

                Column {
                    id: cards
                    objectName: "workbench-storyboard-episode-" + episode.episodeId + "-shots"
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 10

                    Repeater {
                        id: cardList
                        model: episode.shots
                        delegate: ScriptShotCard {
                            id: shotCard
                            width: cards.width
                            onToggleRequested: section.model.toggleSelection(shotCard.shotId)
                            onDeleteRequested: section.model.deleteShot(shotCard.shotId)
                            onEditRequested: section.model.toggleShotEdit(shotCard.shotId)
                            onFieldEdited: (label, text) => section.model.setFieldText(shotCard.shotId, label, text)
                            onMoveRequested: (delta) => section.model.moveShotBy(shotCard.shotId, delta)
                            onDropped: (offset) => section.model.moveShot(
                                           episode.episodeId, shotCard.position,
                                           section.dropIndex(cardList, shotCard.position, offset))
                        }
                    }
                }
            }
        }
    }

    Loader {
        active: section.model !== null && section.model.confirmOpen
        sourceComponent: AppConfirmDialog {
            parent: section.dialogContext
            objectName: "workbench-storyboard-delete-confirm"
            title: section.model.confirmTitle
            message: section.model.confirmMessage
            confirmLabel: section.model.confirmLabel
            destructive: true
            Component.onCompleted: open()
            onAnswered: (confirmed) => section.model.answerConfirm(confirmed)
        }
    }
    Loader {
        active: section.model !== null && section.model.addShotEpisodeId.length > 0
        sourceComponent: AddShotDialog {
            parent: section.dialogContext
            submit: (text) => section.model.submitAddShot(text)
            Component.onCompleted: open()
            onClosed: if (section.model) section.model.cancelAddShot()
        }
    }
}
