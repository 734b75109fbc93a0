import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets
import Mozhou.Workbench.Operations
import Mozhou.Workbench.Widgets

// One asset on the wide board: image with status chip, hover shade and actions, the processing scrim while busy
// and the cancel button while queued; name and description below. Keeps one hover flag.
AppPressable {
    id: card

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
    property bool editable: true

    signal opened()
    signal editRequested()
    signal deleteRequested()
    signal cancelQueued()

    readonly property color gold: "#C9A56A"
    // What shows around the card (the board's panel over the page), for the picture's rounded top corners.
    property color backdrop: Qt.tint(Theme.ink, Qt.rgba(1, 1, 1, 0.035))
    // The card's hover flag: follows the pointer over the whole card, its buttons included.
    readonly property bool pointerInside: hover.hovered

    hasAction: !busy
    enabled: true
    focusPolicy: busy ? Qt.NoFocus : Qt.StrongFocus
    radius: 6
    semanticLabel: "打开素材 " + name
    onClicked: if (!card.busy) card.opened()

    Rectangle {
        id: surface
        objectName: "workbench-asset-card-surface-" + card.assetId
        width: card.width
        height: card.height
        radius: 6
        color: "#211F1B"
        clip: true

        HoverHandler { id: hover }

        Item {
            id: imageArea
            width: parent.width
            height: 120

            WorkbenchAssetImage {
                objectName: "workbench-asset-card-image-" + card.assetId + "-" + card.imageUrl
                anchors.fill: parent
                imageUrl: card.imageUrl
                thumbnailUrl: card.thumbUrl
                useCase: card.useCase
                fit: card.fit
            }
            Rectangle {
                objectName: "workbench-asset-hover-shade-" + card.assetId
                anchors.fill: parent
                color: "black"
                opacity: card.pointerInside ? 0.36 : 0
                Behavior on opacity { NumberAnimation { duration: 260; easing.type: Easing.OutCubic } }
            }
            CornerCaps {
                objectName: "workbench-asset-corners-" + card.assetId
                width: parent.width
                height: surface.radius
                radius: surface.radius
                color: card.backdrop
            }
            AssetStatusChip {
                objectName: "workbench-asset-status-" + card.assetId
                x: 8
                y: 8
                label: card.statusLabel
                statusColor: card.statusColor
            }
            Row {
                id: actionRow
                objectName: "workbench-asset-actions-" + card.assetId
                visible: card.editable
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 6
                spacing: 4
                opacity: card.pointerInside ? 1.0 : 0.74
                Behavior on opacity { NumberAnimation { duration: 260; easing.type: Easing.OutCubic } }

                AppIconButton {
                    objectName: "workbench-asset-edit-" + card.assetId
                    size: 30
                    iconSize: 16
                    iconName: "edit"
                    tooltip: "编辑素材"
                    hasAction: !card.busy && !card.isQueued
                    onClicked: card.editRequested()
                }
                AppIconButton {
                    objectName: "workbench-asset-delete-" + card.assetId
                    size: 30
                    iconSize: 16
                    iconName: "delete_outline"
                    tooltip: "删除素材"
                    hasAction: !card.busy && !card.isQueued
                    onClicked: card.deleteRequested()
                }
            }
            ProcessingScrim {
                objectName: "workbench-asset-generating-" + card.assetId
                anchors.fill: parent
                visible: card.busy
                caption: "正在生成素材图片"
            }
            AppIconButton {
                objectName: "workbench-asset-cancel-queued-" + card.assetId
                visible: card.isQueued
                anchors.right: parent.right
                anchors.rightMargin: 6
                y: 6 + 30 + 6
                size: 30
                iconSize: 16
                iconName: "close"
                tooltip: "取消排队"
                onClicked: card.cancelQueued()
            }
        }

        Column {
            anchors.top: imageArea.bottom
            anchors.topMargin: 10
            x: 12
            width: parent.width - 24
            spacing: 6

            Text {
                objectName: "workbench-asset-card-name-" + card.assetId
                width: parent.width
                text: card.name
                color: "white"
                font.pixelSize: 14
                font.weight: 800
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                objectName: "workbench-asset-description-" + card.assetId
                width: parent.width
                height: Math.max(0, surface.height - imageArea.height - 10 - 6 - 40)
                text: card.description
                color: "#B9B1A3"
                font.pixelSize: 11
                lineHeight: 1.55
                wrapMode: Text.Wrap
                maximumLineCount: 8
                elide: Text.ElideRight
            }
        }
        // The frame over the picture, so that its edge shows beside and above the image as well.
        Rectangle {
            objectName: "workbench-asset-frame-" + card.assetId
            anchors.fill: parent
            radius: surface.radius
            color: "transparent"
            border.width: card.pointerInside ? 1.25 : 1
            border.color: card.pointerInside ? card.gold : "#3C372E"
            Behavior on border.width { NumberAnimation { duration: 260; easing.type: Easing.OutCubic } }
            Behavior on border.color { ColorAnimation { duration: 260; easing.type: Easing.OutCubic } }
        }
    }
}
