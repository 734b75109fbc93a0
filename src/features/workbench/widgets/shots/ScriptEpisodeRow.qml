import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// One episode's header as a row of the board's list, over the episode's row of the section's episode list (found by
// its key, so the header stays while episodes around it change).
Item {
    id: row

    property StoryboardScriptSectionModel model: null
    property string episodeId: ""

    implicitHeight: headers.count > 0 ? headers.itemAt(0).implicitHeight + 10 : 0

    Repeater {
        id: headers
        model: KeyedListRow {
            source: row.model ? row.model.episodes : null
            key: row.episodeId
        }
        delegate: Item {
            id: episode
            required property string episodeId
            required property string elementKey
            required property string title
            required property string subtitle
            required property bool inSelection
            required property bool canEnterSelection
            required property bool canLeaveSelection
            required property bool canDeleteSelected
            required property string deleteSelectedLabel
            required property bool showWarning
            required property bool canAdd
            required property bool batchDeleting

            width: row.width
            implicitHeight: header.implicitHeight

            EpisodeShotHeader {
                id: header
                objectName: episode.elementKey
                width: episode.width
                episodeId: episode.episodeId
                title: episode.title
                subtitle: episode.subtitle
                readOnly: row.model.readOnly
                inSelection: episode.inSelection
                canEnterSelection: episode.canEnterSelection
                canLeaveSelection: episode.canLeaveSelection
                canDeleteSelected: episode.canDeleteSelected
                deleteSelectedLabel: episode.deleteSelectedLabel
                showWarning: episode.showWarning
                canAdd: episode.canAdd
                batchDeleting: episode.batchDeleting
                onEnterSelection: row.model.enterSelection(episode.episodeId)
                onLeaveSelection: row.model.leaveSelection()
                onDeleteSelected: row.model.deleteSelectedShots(episode.episodeId)
                onAddShot: row.model.openAddShot(episode.episodeId)
            }
        }
    }
}
