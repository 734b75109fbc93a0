import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets

// The wide body: the editor column (300), the main image, the three other slots (350) and, when open, the history
// panel laid over the slot column. In a small frame (800 x 600) both side columns give up width, down to 240 and
// 220, so the main image keeps room for its picture and its toolbar.
Item {
    id: body

    required property AssetDetailPanel panel
    readonly property Item generateButton: editor.generateButton
    readonly property real editorWidth: Math.round(Math.max(240, Math.min(300, width * 0.28)))
    readonly property real slotWidth: Math.round(Math.max(220, Math.min(350, width * 0.3)))

    Rectangle { anchors.fill: parent; color: Theme.ink }

    AssetDetailEditorColumn {
        id: editor

        objectName: "asset-detail-editor-column"
        width: body.editorWidth
        height: parent.height
        panel: body.panel
    }

    Rectangle { id: leftDivider; x: body.editorWidth; width: 1; height: parent.height; color: Theme.border }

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

    Rectangle { id: rightDivider; x: parent.width - body.slotWidth - 1; width: 1; height: parent.height; color: Theme.border }

    Flickable {
        id: slotColumn
        AppVerticalWheel { flickable: slotColumn }

        objectName: "asset-detail-slot-grid"
        x: parent.width - body.slotWidth
        width: body.slotWidth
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
