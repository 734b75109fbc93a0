import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script

// The copy history of the assets step's composer: the cards oldest first, or a line saying what will be kept here.
Item {
    id: list

    required property ScriptCopyHistoryModel history

    objectName: "workbench-script-copy-history"

    Text {
        objectName: "workbench-script-copy-history-empty"
        x: 8
        y: 8
        width: Math.max(0, list.width - 16)
        visible: list.history.empty
        text: list.history.emptyText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: 13
        font.weight: 600
        color: Theme.textMuted
    }

    ListView {
        id: cards

        objectName: "workbench-script-copy-history-list"
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.topMargin: 8
        anchors.rightMargin: 8
        visible: !list.history.empty
        clip: true
        spacing: 10
        // The focus ring of a card runs 3 px outside it.
        leftMargin: 4
        rightMargin: 4
        topMargin: 4
        bottomMargin: 4
        boundsBehavior: Flickable.StopAtBounds
        model: list.history.cards

        delegate: ScriptCopyCard {
            required property int index
            width: ListView.view.width - 8
            x: 4
            onActivated: list.history.activate(elementKey)
            onReplicateRequested: list.history.replicate(elementKey)
            onActiveFocusChanged: if (activeFocus) ListView.view.positionViewAtIndex(index, ListView.Contain)
        }
    }
}
