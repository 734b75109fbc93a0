import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets

// The assets step below 600 wide: step header, ready count, the three kind sections and a hint in one scrolling
// column, and a footer with the image model chip and the next button. The model decides; this file places.
Item {
    id: page

    property AssetsStepMobileModel model: null
    // The item the step's dialogs open over.
    property Item dialogContext: page

    objectName: "workbench-assets-mobile-page"

    function openPreview(assetId) {
        const shown = page.model ? page.model.previewOf(assetId) : ({});
        if (!shown.url)
            return;
        const dialog = previewComponent.createObject(page.dialogContext, {assetId: shown.assetId, imageUrl: shown.url});
        dialog.open();
    }
    function openUpload(kind) {
        if (page.model && page.model.openUploadForm(kind)) {
            const dialog = uploadComponent.createObject(page.dialogContext, {form: page.model.uploadForm});
            dialog.open();
        }
    }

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
        objectName: "workbench-assets-mobile-scroll"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 16
            y: 16
            width: scroll.width - 32
            spacing: 16

            Column {
                spacing: 6
                width: parent.width
                Text {
                    text: "第 2 / 4 步"
                    color: "#C9A56A"
                    font.pixelSize: 12
                    font.weight: 700
                }
                Text {
                    text: "确认故事素材"
                    color: "#F4F0E6"
                    font.pixelSize: 22
                    font.weight: 800
                }
                Text {
                    width: parent.width
                    text: "先检查关键场景与角色，再进入分镜。"
                    color: "#B9B1A3"
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }

            Rectangle {
                objectName: "workbench-assets-mobile-ready"
                width: parent.width
                height: 68
                radius: 12
                color: Qt.rgba(0.79, 0.65, 0.42, 0.10)
                border.width: 1
                border.color: Qt.rgba(0.79, 0.65, 0.42, 0.35)

                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 16
                    spacing: 10
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "check_circle"
                        color: "#C9A56A"
                        size: 22
                        width: 22
                        height: 22
                    }
                    Text {
                        objectName: "workbench-assets-mobile-ready-text"
                        anchors.verticalCenter: parent.verticalCenter
                        text: (page.model ? page.model.assetCount : 0) + " 个素材已就绪"
                        color: "#F4F0E6"
                        font.pixelSize: 15
                        font.weight: 700
                    }
                }
            }

            AssetKindMobileSection {
                width: parent.width
                label: "人物"
                kind: "character"
                addLabel: "新增角色"
                assets: page.model ? page.model.characters : null
                editable: page.model ? page.model.editable : false
                onAddRequested: (kind) => page.openUpload(kind)
                onPreviewRequested: (assetId) => page.openPreview(assetId)
                onCancelQueuedRequested: (assetId) => page.model.cancelQueued(assetId)
            }
            AssetKindMobileSection {
                width: parent.width
                label: "场景"
                kind: "scene"
                addLabel: "新增场景"
                assets: page.model ? page.model.scenes : null
                editable: page.model ? page.model.editable : false
                onAddRequested: (kind) => page.openUpload(kind)
                onPreviewRequested: (assetId) => page.openPreview(assetId)
                onCancelQueuedRequested: (assetId) => page.model.cancelQueued(assetId)
            }
            AssetKindMobileSection {
                width: parent.width
                label: "道具"
                kind: "prop"
                addLabel: "新增道具"
                assets: page.model ? page.model.props : null
                editable: page.model ? page.model.editable : false
                onAddRequested: (kind) => page.openUpload(kind)
                onPreviewRequested: (assetId) => page.openPreview(assetId)
                onCancelQueuedRequested: (assetId) => page.model.cancelQueued(assetId)
            }

            Row {
                objectName: "workbench-assets-mobile-hint"
                spacing: 6
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "info_outline"
                    color: "#837C70"
                    size: 16
                    width: 16
                    height: 16
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "点击素材可全屏查看图片。"
                    color: "#837C70"
                    font.pixelSize: 12
                }
            }
        }
    }

    Rectangle {
        id: footer
        objectName: "workbench-assets-mobile-footer"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 68
        color: "#171512"

        Rectangle {
            width: parent.width
            height: 1
            color: "#3C372E"
        }
        AssetsMenuChip {
            objectName: "workbench-assets-mobile-footer-model-menu"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - next.width - 48)
            caption: "图片"
            label: page.model ? page.model.imageModelName : ""
            onClicked: if (page.model) page.model.pickImageModel(page.dialogContext)
        }
        AppButton {
            id: next
            objectName: "workbench-assets-next"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            height: 44
            label: page.model ? page.model.nextLabel : ""
            iconName: "chevron_right"
            variant: "primary"
            size: "medium"
            onClicked: if (page.model) page.model.next()
        }
    }
}
