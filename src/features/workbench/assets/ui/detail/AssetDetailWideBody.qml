import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets

// The wide body: the editor column (300), the main image, the three other slots (350) and, when open, the history
// panel laid over the slot column.
Item {
    id: body

    required property AssetDetailPanel panel
    readonly property Item generateButton: editor.generateButton

    Rectangle { anchors.fill: parent; color: Theme.ink }

    AssetDetailEditorColumn {
        id: editor

        objectName: "asset-detail-editor-column"
        width: 300
        height: parent.height
        panel: body.panel
    }

    Rectangle { id: leftDivider; x: 300; width: 1; height: parent.height; color: Theme.border }

    Item {
        id: main

        objectName: "asset-detail-main-view"
        anchors.left: leftDivider.right
        anchors.right: rightDivider.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: 10

        Repeater {
            model: body.panel.slotTiles
            delegate: AssetSlotTile {
                keyed: grid === 1
                visible: grid === 1
                width: main.width
                height: main.height
                fit: "contain"
                onSelectPressed: (position) => body.panel.selectSlot(position)
                onRegeneratePressed: (position) => body.panel.regenerateSlot(position)
                onCancelPressed: (position) => body.panel.cancelQueuedSlot(position)
                onUploadPressed: (grid) => body.panel.uploadToSlot(grid)
                onDownloadPressed: (grid) => body.panel.downloadSlot(grid)
            }
        }
    }

    Rectangle { id: rightDivider; x: parent.width - 351; width: 1; height: parent.height; color: Theme.border }

    Flickable {
        id: slotColumn

        objectName: "asset-detail-slot-grid"
        x: parent.width - 350
        width: 350
        height: parent.height
        contentHeight: slotList.height + 20
        clip: true

        Column {
            id: slotList

            x: 10
            y: 10
            width: parent.width - 20
            spacing: 10

            Repeater {
                model: body.panel.slotTiles
                delegate: AssetSlotTile {
                    keyed: grid > 1
                    visible: grid > 1
                    width: slotColumn.width - 20
                    height: 176
                    fit: "contain"
                    onSelectPressed: (position) => body.panel.selectSlot(position)
                    onRegeneratePressed: (position) => body.panel.regenerateSlot(position)
                    onCancelPressed: (position) => body.panel.cancelQueuedSlot(position)
                    onUploadPressed: (grid) => body.panel.uploadToSlot(grid)
                    onDownloadPressed: (grid) => body.panel.downloadSlot(grid)
                }
            }
        }
    }

    AssetDetailHistoryPanel {
        visible: body.panel.historyExpanded
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        z: 2
        panel: body.panel
    }
}
