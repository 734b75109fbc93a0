import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// One shot card as a row of the board's list: the card over its stretch of the episode's panel (the panel's top
// with the first card, its foot with the last). The card is the shot's row of the episode's card list, found by its
// key: a move of the shot moves this row and keeps the card, and the keyboard focus in it.
Item {
    id: row

    property StoryboardScriptSectionModel model: null
    property string episodeId: ""
    property string shotId: ""
    // The episode's card list.
    property KeyedListModel shots: null
    property bool firstShot: false
    property bool lastShot: false
    readonly property Item card: cards.count > 0 ? cards.itemAt(0) : null
    readonly property bool dragging: card !== null && card.dragging

    // The grip let go of the card at `from` moved by `offset`: the list decides where it lands.
    signal dropped(int from, real offset)
    // The keyboard moved the card one place.
    signal moved()

    implicitHeight: (firstShot ? 10 : 0) + (card ? card.implicitHeight : 0) + (lastShot ? 24 : 10)

    // The panel's stretch behind the card; its border shows only at the panel's top and foot.
    Item {
        objectName: row.firstShot ? "workbench-storyboard-episode-" + row.episodeId + "-shots" : ""
        width: row.width
        height: row.lastShot ? row.height - 14 : row.height
        clip: true
        Rectangle {
            y: row.firstShot ? 0 : -12
            width: parent.width
            height: parent.height - y + (row.lastShot ? 0 : 12)
            radius: 12
            color: Qt.rgba(1, 1, 1, 0.025)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.08)
        }
    }

    Repeater {
        id: cards
        model: KeyedListRow {
            source: row.shots
            key: row.shotId
        }
        delegate: ScriptShotCard {
            id: shotCard
            x: 10
            y: row.firstShot ? 10 : 0
            width: row.width - 20
            onToggleRequested: row.model.toggleSelection(shotCard.shotId)
            onDeleteRequested: row.model.deleteShot(shotCard.shotId)
            onEditRequested: row.model.toggleShotEdit(shotCard.shotId)
            onFieldEdited: (label, text) => row.model.setFieldText(shotCard.shotId, label, text)
            onMoveRequested: (delta) => {
                if (row.model.moveShotBy(shotCard.shotId, delta))
                    row.moved();
            }
            onDropped: (offset) => row.dropped(shotCard.position, offset)
        }
    }
}
