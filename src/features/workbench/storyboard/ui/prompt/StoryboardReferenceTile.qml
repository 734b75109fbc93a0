import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Storyboard

// One reference of the stack: its image with the name below; pointing opens the preview card 10 px above the
// tile, a tap pins it (and offers removal). The hover and hide timers live in the controller.
Item {
    id: tile

    property PromptEditorController controller: null
    property string assetId: ""
    property string name: ""
    property string description: ""
    property string imageUrl: ""
    property string thumbnailUrl: ""
    property bool previewShown: false
    property bool pinned: false

    objectName: "storyboard-reference-tile-" + assetId

    // The pointer region around the tappable surface.
    Item {
        id: region
        objectName: "storyboard-reference-hover-" + tile.assetId
        anchors.fill: parent
        HoverHandler {
            onHoveredChanged: {
                if (!tile.controller)
                    return;
                if (hovered)
                    tile.controller.tileEntered(tile.assetId);
                else
                    tile.controller.tileExited(tile.assetId);
            }
        }

        AppPressable {
            id: surface
            objectName: "storyboard-reference-asset-" + tile.assetId
            anchors.fill: parent
            radius: 6
            semanticLabel: tile.name + "参考素材，点击固定预览"
            onClicked: tile.controller.tileTapped(tile.assetId)

            Rectangle {
                anchors.fill: parent
                radius: 6
                color: "#201D19"
                clip: true
                WorkbenchAssetImage {
                    anchors.fill: parent
                    imageUrl: tile.imageUrl
                    thumbnailUrl: tile.thumbnailUrl
                    fit: "cover"
                    useCase: "original"
                }
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: Math.min(parent.height, 36)
                    gradient: Gradient {
                        GradientStop { position: 0; color: "transparent" }
                        GradientStop { position: 1; color: Theme.alpha("black", 0.78) }
                    }
                }
                Text {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 4
                    text: tile.name
                    color: "white"
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 6
                color: "transparent"
                border.width: tile.pinned ? 1.5 : 1
                border.color: tile.pinned ? Theme.alpha("white", 0.85) : Theme.alpha("white", 0.22)
            }
        }
    }

    // The preview: an overlay entry whose bottom centre sits 10 px above the tile's top centre.
    T.Popup {
        id: preview
        parent: T.Overlay.overlay
        readonly property point anchor: {
            tile.x; tile.y; tile.width; tile.parent ? tile.parent.x + tile.parent.y : 0;
            const overlay = T.Overlay.overlay;
            return overlay ? tile.mapToItem(overlay, tile.width / 2, 0) : Qt.point(0, 0);
        }
        x: anchor.x - 77
        y: anchor.y - 10 - 190
        width: 154
        height: 190
        padding: 0
        modal: false
        focus: false
        closePolicy: T.Popup.NoAutoClose
        visible: tile.previewShown && tile.visible && tile.width > 0
        background: null
        onVisibleChanged: if (visible) card.play()

        contentItem: Item {
            objectName: "storyboard-reference-preview-" + tile.assetId
            HoverHandler {
                onHoveredChanged: {
                    if (!tile.controller)
                        return;
                    if (hovered)
                        tile.controller.tileEntered(tile.assetId);
                    else
                        tile.controller.tileExited(tile.assetId);
                }
            }
            StoryboardReferencePreviewCard {
                id: card
                anchors.fill: parent
                assetId: tile.assetId
                name: tile.name
                description: tile.description
                imageUrl: tile.imageUrl
                thumbnailUrl: tile.thumbnailUrl
                pinned: tile.pinned
                onRemove: tile.controller.closeAndRemove(tile.assetId)
            }
        }
    }
}
