import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets
import Mozhou.Workbench.Widgets

// The wide assets page's result board: the three kind sections of the current copy as 224 x 233 cards in one
// scrolling column. A card opens the full-screen preview; its edit opens the asset detail, its delete asks first.
// The model decides; this file places.
Item {
    id: board

    property AssetsResultBoardModel model: null
    // The item the step's dialogs open over.
    property Item dialogContext: board

    objectName: "workbench-assets-result-board"

    function openPreview(assetId) {
        const shown = board.model ? board.model.rows.previewOf(assetId) : ({});
        if (!shown.url)
            return;
        const dialog = previewComponent.createObject(board.dialogContext, {assetId: shown.assetId, imageUrl: shown.url});
        dialog.open();
    }
    function openUpload(kind) {
        if (board.model && board.model.rows.openUploadForm(kind)) {
            const dialog = uploadComponent.createObject(board.dialogContext, {form: board.model.rows.uploadForm});
            dialog.open();
        }
    }

    // A delete answered after the board went deletes nothing.
    Binding {
        target: board.model
        property: "shown"
        value: board.visible
        when: board.model !== null
    }
    Component.onDestruction: if (board.model) board.model.shown = false

    Component {
        id: previewComponent
        AssetFullscreenPreview {
            onClosed: destroy()
        }
    }
    Component {
        id: uploadComponent
        AssetUploadDialog {
            onClosed: destroy()
        }
    }

    Flickable {
        id: scroll
        objectName: "workbench-assets-board-scroll"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: sections.implicitHeight

        Column {
            id: sections
            width: scroll.width
            spacing: 28
            bottomPadding: 24

            Repeater {
                model: board.model ? board.model.sections : null
                delegate: Item {
                    id: entry
                    required property string kind
                    required property string title
                    required property string elementKey
                    required property int count
                    required property string regenerateLabel
                    required property bool canRegenerate
                    required property var assets

                    width: sections.width
                    height: section.height

                    AssetKindSection {
                        id: section
                        objectName: entry.elementKey
                        width: entry.width
                        title: entry.title
                        kind: entry.kind
                        count: entry.count
                        regenerateLabel: entry.regenerateLabel
                        canRegenerate: entry.canRegenerate
                        editable: board.model !== null && board.model.editable
                        onAddRequested: (kind) => board.openUpload(kind)
                        content: Component {
                            AssetCollection {
                                rowMode: false
                                assets: entry.assets
                                editable: board.model !== null && board.model.editable
                                onPreviewRequested: (assetId) => board.openPreview(assetId)
                                onEditRequested: (assetId) => board.model.openDetail(assetId, board.dialogContext)
                                onDeleteRequested: (assetId) => board.model.askDelete(assetId)
                                onCancelQueuedRequested: (assetId) => board.model.rows.cancelQueued(assetId)
                            }
                        }
                    }
                }
            }

            StoryboardScriptSection {
                width: sections.width
                model: board.model ? board.model.shotScript : null
                dialogContext: board.dialogContext
            }
        }
    }

    Loader {
        active: board.model !== null && board.model.deleteConfirmOpen
        sourceComponent: AppConfirmDialog {
            objectName: "workbench-assets-delete-confirm"
            title: board.model.deleteConfirmTitle
            message: board.model.deleteConfirmMessage
            confirmLabel: board.model.deleteConfirmLabel
            destructive: true
            Component.onCompleted: open()
            onAnswered: (confirmed) => board.model.answerDelete(confirmed)
        }
    }
}
