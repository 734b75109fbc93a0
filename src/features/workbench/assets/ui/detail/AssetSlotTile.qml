import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Operations

// One image slot of the wide detail: the image (or "<name> 未生成"), its action bar, its name and, while it
// regenerates, the processing scrim. A row of the panel's slot tiles.
Rectangle {
    id: tile

    required property int grid
    required property int position
    required property string imageUrl
    required property string thumbnailUrl
    required property string label
    required property bool hasImage
    required property bool regenerating
    required property bool selected
    required property string regenerateTooltip
    required property bool selectEnabled
    required property bool selectHighlighted
    required property bool regenerateEnabled
    required property bool uploadEnabled
    required property bool downloadEnabled
    required property bool cancelShown
    // Only the tile shown in its place carries the element keys.
    property bool keyed: true
    property string fit: "contain"

    signal selectPressed(int position)
    signal regeneratePressed(int position)
    signal cancelPressed(int position)
    signal uploadPressed(int grid)
    signal downloadPressed(int grid)

    objectName: keyed ? "asset-grid-tile-" + grid : ""
    radius: 10
    color: "#0D0C0A"
    clip: true
    border.width: selected ? 1.5 : 1
    border.color: selected ? Theme.goldLight : Theme.border

    WorkbenchAssetImage {
        objectName: tile.keyed ? "asset-grid-image-" + tile.grid + "-" + tile.imageUrl : ""
        anchors.fill: parent
        anchors.margins: tile.border.width
        visible: tile.hasImage
        imageUrl: tile.imageUrl
        thumbnailUrl: tile.thumbnailUrl
        useCase: "preview"
        fit: tile.fit
        color: "transparent"
    }

    Text {
        anchors.centerIn: parent
        visible: !tile.hasImage
        text: tile.label + " 未生成"
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }

    AssetSlotTileActions {
        x: 10
        y: 10
        grid: tile.grid
        keyed: tile.keyed
        selectEnabled: tile.selectEnabled
        selectHighlighted: tile.selectHighlighted
        regenerateEnabled: tile.regenerateEnabled
        regenerateTooltip: tile.regenerateTooltip
        uploadEnabled: tile.uploadEnabled
        downloadEnabled: tile.downloadEnabled
        cancelShown: tile.cancelShown
        onSelectPressed: tile.selectPressed(tile.position)
        onRegeneratePressed: tile.regeneratePressed(tile.position)
        onCancelPressed: tile.cancelPressed(tile.position)
        onUploadPressed: tile.uploadPressed(tile.grid)
        onDownloadPressed: tile.downloadPressed(tile.grid)
    }

    Rectangle {
        x: 8
        y: parent.height - height - 8
        width: chipText.implicitWidth + 14
        height: 22
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.45)

        Text {
            id: chipText

            anchors.centerIn: parent
            text: tile.label
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 11
        }
    }

    ProcessingScrim {
        objectName: tile.keyed ? "asset-grid-loading-" + tile.grid : ""
        anchors.fill: parent
        visible: tile.regenerating
        caption: "正在生成图片"
    }
}
