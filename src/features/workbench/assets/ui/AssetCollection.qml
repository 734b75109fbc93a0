import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets

// The assets of one kind: a column of 88-high rows (narrow) or a wrap of 224 x 233 cards (wide). Each entry is
// keyed "workbench-asset-card-<asset id>"; a tap opens the full-screen preview (the page decides whether it can).
Item {
    id: collection

    property bool rowMode: true
    property var assets: null
    property bool editable: true

    signal previewRequested(string assetId)
    signal editRequested(string assetId)
    signal deleteRequested(string assetId)
    signal cancelQueuedRequested(string assetId)

    implicitHeight: rowMode ? rows.implicitHeight : cards.implicitHeight

    Column {
        id: rows
        visible: collection.rowMode
        width: collection.width
        spacing: 8

        Repeater {
            model: collection.rowMode ? collection.assets : null
            delegate: Item {
                id: rowBox
                required property string assetId
                required property string number
                required property string name
                required property string subtitle
                required property string imageUrl
                required property string thumbUrl
                required property string useCase
                required property string fit
                required property string statusLabel
                required property color statusColor
                required property string statusIcon
                required property bool busy
                required property bool isQueued

                objectName: "workbench-asset-card-" + assetId
                width: rows.width
                height: 88

                AssetRowCard {
                    anchors.fill: parent
                    assetId: rowBox.assetId
                    number: rowBox.number
                    name: rowBox.name
                    subtitle: rowBox.subtitle
                    imageUrl: rowBox.imageUrl
                    thumbUrl: rowBox.thumbUrl
                    useCase: rowBox.useCase
                    fit: rowBox.fit
                    statusLabel: rowBox.statusLabel
                    statusColor: rowBox.statusColor
                    statusIcon: rowBox.statusIcon
                    busy: rowBox.busy
                    isQueued: rowBox.isQueued
                    onTapped: collection.previewRequested(rowBox.assetId)
                    onCancelQueued: collection.cancelQueuedRequested(rowBox.assetId)
                }
            }
        }
    }

    Grid {
        id: cards
        visible: !collection.rowMode
        width: collection.width
        columns: Math.max(1, Math.floor((collection.width + 14) / (224 + 14)))
        columnSpacing: 14
        rowSpacing: 18

        Repeater {
            model: collection.rowMode ? null : collection.assets
            delegate: Item {
                id: cardBox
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

                objectName: "workbench-asset-card-" + assetId
                width: 224
                height: 233

                AssetCard {
                    width: 224
                    height: 233
                    assetId: cardBox.assetId
                    name: cardBox.name
                    description: cardBox.description
                    imageUrl: cardBox.imageUrl
                    thumbUrl: cardBox.thumbUrl
                    useCase: cardBox.useCase
                    fit: cardBox.fit
                    statusLabel: cardBox.statusLabel
                    statusColor: cardBox.statusColor
                    busy: cardBox.busy
                    isQueued: cardBox.isQueued
                    editable: collection.editable
                    onOpened: collection.previewRequested(cardBox.assetId)
                    onEditRequested: collection.editRequested(cardBox.assetId)
                    onDeleteRequested: collection.deleteRequested(cardBox.assetId)
                    onCancelQueued: collection.cancelQueuedRequested(cardBox.assetId)
                }
            }
        }
    }
}
