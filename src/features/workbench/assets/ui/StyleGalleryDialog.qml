import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Assets
import Mozhou.Workbench.Widgets

// "画面风格": category chips over the current section's cards. From 600 wide a picker dialog (4 columns, footer,
// Escape closes, Enter confirms once loaded); below 600 a full-height sheet (2 columns, "使用「name」").
WorkbenchPickerDialog {
    id: dialog

    property StyleGalleryModel model: null
    readonly property bool wide: (overlayItem ? overlayItem.width : 0) >= 600

    objectName: wide ? "style-gallery-dialog" : "style-gallery-sheet"
    title: "画面风格"
    bodyMode: "expanded"
    desktopWidth: 1180
    desktopHeight: 680
    compactBreakpoint: 600
    showHeader: wide
    scrollBodyWhenCompact: false
    compactInsetHorizontal: 0
    compactInsetVertical: 0
    closePolicy: T.Popup.CloseOnEscape
    footerContent: wide ? wideFooter : null
    body: bodyComponent

    onClosed: if (model) model.close()

    Connections {
        target: dialog.model
        function onCloseRequested() { dialog.close(); }
    }

    function askDelete(styleId) {
        if (!dialog.model || !dialog.model.requestDelete(styleId))
            return;
        const question = confirmComponent.createObject(dialog.contentItem, {styleId: styleId});
        question.open();
    }

    Component {
        id: confirmComponent
        AppConfirmDialog {
            property string styleId
            objectName: "style-gallery-delete-confirm"
            title: "删除风格"
            message: "删除后将从风格列表中移除，已使用该风格的项目不受影响。"
            confirmLabel: "删除"
            destructive: true
            onAnswered: (confirmed) => {
                if (dialog.model)
                    dialog.model.answerDelete(styleId, confirmed);
                destroy();
            }
        }
    }

    Component {
        id: wideFooter
        WorkbenchPickerDialogFooter {
            // Enter anywhere in the dialog, like 确定, confirms once the sections have loaded.
            onCancelled: dialog.close()
            onConfirmed: if (dialog.model) dialog.model.confirmFromKeyboard()
        }
    }

    Component {
        id: bodyComponent

        Item {
            id: body
            objectName: dialog.wide ? "storyboard-desktop-style-gallery-body" : "storyboard-mobile-style-gallery"
            readonly property string status: dialog.model ? dialog.model.status : "loading"
            readonly property int columns: dialog.wide ? 4 : 2
            readonly property real ratio: dialog.wide ? 1.28 : 0.82

            Item {
                id: sheetHeader
                visible: !dialog.wide
                width: parent.width
                height: visible ? 64 : 0

                Column {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: "画面风格"
                        color: "#F4F0E6"
                        font.pixelSize: 17
                        font.weight: 800
                    }
                    Text {
                        text: "选择后应用到后续分镜"
                        color: "#B9B1A3"
                        font.pixelSize: 12
                    }
                }
                AppIconButton {
                    objectName: "storyboard-mobile-style-gallery-close"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "close"
                    tooltip: "关闭"
                    onClicked: dialog.close()
                }
            }

            AppLoadingIndicator {
                objectName: "style-gallery-loading"
                anchors.centerIn: parent
                visible: body.status === "loading"
                label: "正在加载画面风格"
                size: 40
            }
            AppErrorState {
                objectName: "style-gallery-error"
                anchors.centerIn: parent
                visible: body.status === "error"
                message: "画面风格加载失败"
                actionLabel: "重试"
                hasAction: true
                onAction: if (dialog.model) dialog.model.retry()
            }
            AppEmptyState {
                objectName: "style-gallery-empty"
                anchors.centerIn: parent
                visible: body.status === "empty"
                title: "暂无可用画面风格"
            }

            Item {
                id: galleryContent
                objectName: dialog.wide ? "storyboard-desktop-style-gallery" : "storyboard-mobile-style-content"
                visible: body.status === "ready"
                anchors.top: sheetHeader.bottom
                anchors.bottom: bottomBar.top
                width: parent.width

                Component {
                    id: chipDelegate
                    Item {
                        id: chipCell
                        required property string title
                        required property bool selected
                        width: chip.implicitWidth
                        height: dialog.wide ? 32 : 58
                        StyleCategoryChip {
                            id: chip
                            anchors.verticalCenter: parent.verticalCenter
                            width: implicitWidth
                            height: 32
                            title: chipCell.title
                            selected: chipCell.selected
                            onClicked: dialog.model.selectCategory(chipCell.title)
                        }
                    }
                }

                // Wide: the chips wrap; narrow: one row that scrolls sideways.
                Item {
                    id: chipScroll
                    objectName: dialog.wide ? "storyboard-desktop-style-category-chips"
                                            : "storyboard-mobile-style-category-chips"
                    x: 16
                    y: 12
                    width: galleryContent.width - 32
                    height: dialog.wide ? chipFlow.implicitHeight : 58

                    Flow {
                        id: chipFlow
                        visible: dialog.wide
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: dialog.wide && dialog.model ? dialog.model.chips : null
                            delegate: chipDelegate
                        }
                    }
                    ListView {
                        visible: !dialog.wide
                        anchors.fill: parent
                        orientation: ListView.Horizontal
                        spacing: 8
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: !dialog.wide && dialog.model ? dialog.model.chips : null
                        delegate: chipDelegate
                    }
                }

                Flickable {
                    id: gridScroll
                    objectName: dialog.wide ? "storyboard-desktop-style-grid" : "storyboard-mobile-style-grid"
                    AppVerticalWheel { flickable: gridScroll }
                    anchors.top: chipScroll.bottom
                    anchors.topMargin: 12
                    anchors.bottom: parent.bottom
                    x: 16
                    width: parent.width - 32
                    contentHeight: grid.implicitHeight + 16
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds

                    readonly property real cellWidth: (width - 12 * (body.columns - 1)) / body.columns

                    Grid {
                        id: grid
                        columns: body.columns
                        columnSpacing: 12
                        rowSpacing: 12

                        Repeater {
                            model: dialog.model ? dialog.model.cards : null
                            delegate: Loader {
                                id: cell
                                required property string tile
                                required property string styleId
                                required property string name
                                required property string imageUrl
                                required property bool selected
                                required property bool running
                                required property bool deletable
                                required property bool deleting
                                width: gridScroll.cellWidth
                                height: gridScroll.cellWidth / body.ratio
                                sourceComponent: tile === "create" ? createTile : styleTile

                                Component {
                                    id: createTile
                                    CreateCustomStyleCard {
                                        width: cell.width
                                        height: cell.height
                                        compact: !dialog.wide
                                        onClicked: dialog.model.create()
                                    }
                                }
                                Component {
                                    id: styleTile
                                    StyleCard {
                                        width: cell.width
                                        height: cell.height
                                        wide: dialog.wide
                                        styleId: cell.styleId
                                        name: cell.name
                                        imageUrl: cell.imageUrl
                                        selected: cell.selected
                                        running: cell.running
                                        deletable: cell.deletable
                                        deleting: cell.deleting
                                        onPicked: dialog.model.selectStyle(cell.styleId)
                                        onDeleteRequested: dialog.askDelete(cell.styleId)
                                    }
                                }
                            }
                        }
                    }
                    Text {
                        objectName: "style-gallery-section-empty"
                        visible: dialog.model !== null && dialog.model.cards.count === 0
                        anchors.centerIn: parent
                        text: "该分类暂无画面风格"
                        color: "#B9B1A3"
                        font.pixelSize: 13
                    }
                }
            }

            Item {
                id: bottomBar
                visible: !dialog.wide
                anchors.bottom: parent.bottom
                width: parent.width
                height: visible ? 72 : 0

                AppButton {
                    objectName: "storyboard-mobile-style-create"
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    label: "新建风格"
                    iconName: "add"
                    variant: "text"
                    size: "medium"
                    onClicked: dialog.model.create()
                }
                AppButton {
                    objectName: "storyboard-mobile-style-confirm"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    label: dialog.model ? dialog.model.useLabel : ""
                    variant: "primary"
                    size: "medium"
                    onClicked: dialog.model.confirm()
                }
            }
        }
    }
}
