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
        AppVerticalWheel { flickable: cards }

        objectName: "workbench-script-copy-history-list"
        // The cards sit 8 px from the left, top and right; the view reaches 4 px further so that it does not clip
        // the focus ring, which runs 3 px outside a card.
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.topMargin: 4
        anchors.rightMargin: 4
        visible: !list.history.empty
        clip: true
        spacing: 10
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
