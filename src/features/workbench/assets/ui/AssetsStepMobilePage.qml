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

    // The footer's quote is asked for only while this page is on screen.
    Binding {
        target: page.model
        property: "shown"
        value: page.visible
        when: page.model !== null
    }

    Component {
        id: previewComponent
        AssetFullscreenPreview {
            onClosed: destroy()
        }
    }
    // The storyboard generation's price question, as the wide board asks it.
    Loader {
        active: page.model !== null && page.model.confirmOpen
        sourceComponent: AppConfirmDialog {
            objectName: "workbench-assets-generate-confirm"
            title: page.model.confirmTitle
            message: page.model.confirmMessage
            confirmLabel: page.model.confirmLabel
            destructive: true
            Component.onCompleted: open()
            onAnswered: (confirmed) => page.model.answerConfirm(confirmed)
        }
    }

    Component {
        id: uploadComponent
        AssetUploadDialog {
            onClosed: destroy()
        }
    }

    // One virtualised list: only the rows in view (and a little around) exist, so a copy with a thousand assets
    // lays out and updates as fast as one with ten.
    AppFocusList {
        id: scroll
        objectName: "workbench-assets-mobile-scroll"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 400
        // A page behind another step or page keeps none of its rows (nor their pictures): shown again, it makes
        // those near the view afresh, where it was left, the focused card focused again.
        model: page.model && visible ? page.model.pageRows : null
        keepsPlace: true
        cardKey: "assetId"
        header: Column {
            x: 16
            width: scroll.width - 32
            topPadding: 16
            bottomPadding: 16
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
        }
        delegate: Item {
            id: entry
            required property string rowType
            required property string sectionKind
            required property string sectionLabel
            required property int sectionCount
            required property string addLabel
            required property int gapAfter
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

            x: 16
            width: scroll.width - 32
            height: content.height + gapAfter

            Loader {
                id: content
                width: entry.width
                sourceComponent: entry.rowType === "section" ? sectionHeader
                               : entry.rowType === "asset" ? assetRow
                               : entry.rowType === "add" ? addRow
                               : hint
            }

            Component {
                id: sectionHeader
                Item {
                    objectName: "workbench-assets-mobile-section-" + entry.sectionKind
                    height: 36

                    Text {
                        objectName: "workbench-assets-mobile-section-title-" + entry.sectionKind
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.sectionLabel + " " + entry.sectionCount
                        color: "#F4F0E6"
                        font.pixelSize: 16
                        font.weight: 800
                    }
                    AppIconButton {
                        objectName: "workbench-assets-mobile-section-add-" + entry.sectionKind
                        visible: page.model !== null && page.model.editable
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        size: 32
                        iconSize: 18
                        iconName: "add"
                        tooltip: "新增" + entry.sectionLabel
                        onClicked: page.openUpload(entry.sectionKind)
                    }
                }
            }
            Component {
                id: assetRow
                Item {
                    objectName: "workbench-asset-card-" + entry.assetId
                    height: 88
                    AssetRowCard {
                        anchors.fill: parent
                        assetId: entry.assetId
                        number: entry.number
                        name: entry.name
                        subtitle: entry.subtitle
                        imageUrl: entry.imageUrl
                        thumbUrl: entry.thumbUrl
                        useCase: entry.useCase
                        fit: entry.fit
                        statusLabel: entry.statusLabel
                        statusColor: entry.statusColor
                        statusIcon: entry.statusIcon
                        busy: entry.busy
                        isQueued: entry.isQueued
                        onTapped: page.openPreview(entry.assetId)
                        onCancelQueued: page.model.cancelQueued(entry.assetId)
                    }
                }
            }
            Component {
                id: addRow
                AssetAddRow {
                    height: 82
                    label: entry.addLabel
                    onAdded: page.openUpload(entry.sectionKind)
                }
            }
            Component {
                id: hint
                Item {
                    objectName: "workbench-assets-mobile-hint"
                    height: 40
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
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
            // Disabled with a spinner while the generation it started runs, as on the wide board.
            loading: page.model !== null && page.model.nextRunning
            onClicked: if (page.model) page.model.next()
        }
    }
}
