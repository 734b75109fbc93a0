import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Library

// The personal asset library: header, toolbar (category tabs and the name search), the grid of the selected
// category with its add card, and the editor over it. Everything it decides comes from the page model.
Rectangle {
    id: page
    objectName: "asset-library-page"

    required property AssetLibraryPageModel controller

    color: Theme.ink
    Component.onCompleted: controller.viewContext = page

    // Only the cards in and near the view are made: the grid is one virtualised list whose header holds the title,
    // the toolbar and the status views.
    GridView {
        id: list
        objectName: "asset-library-grid"
        AppVerticalWheel { flickable: list }

        readonly property real inset: page.width < 600 ? 16 : 32
        readonly property real layoutWidth: page.width
        readonly property int columns: page.controller.gridColumns(layoutWidth)
        readonly property real gap: page.controller.gridSpacing(layoutWidth)
        readonly property real tileWidth: (page.width - 2 * inset - gap * (columns - 1)) / columns
        readonly property real tileHeight: tileWidth / page.controller.tileAspect(layoutWidth)

        // The last column's gap falls outside the page's inset.
        x: inset
        y: 0
        width: page.width - 2 * inset + gap
        height: page.height
        cellWidth: width / columns
        cellHeight: tileHeight + gap
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 320
        model: page.controller.grid
        onContentYChanged: page.controller.scrolled(originY + contentHeight - contentY - height)

        header: Column {
            width: list.width - list.gap
            topPadding: 28
            bottomPadding: 20
            spacing: 20

            Column {
                width: parent.width
                spacing: 6
                Text {
                    objectName: "asset-library-title"
                    text: "个人资产库"
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                }
                Text {
                    width: parent.width
                    text: "统一管理已生成和用户上传的人物、场景、道具资产。"
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
            }

            AssetLibraryToolbar {
                width: parent.width
                controller: page.controller
            }

            Item {
                objectName: "asset-library-loading"
                visible: page.controller.content === "loading"
                width: parent.width
                height: visible ? 240 : 0
                AppLoadingIndicator { anchors.centerIn: parent; label: "加载中" }
            }

            Item {
                objectName: "asset-library-error"
                visible: page.controller.content === "error"
                width: parent.width
                height: visible ? 280 : 0
                AppErrorState {
                    x: 0
                    y: 24
                    width: parent.width
                    height: 180
                    message: "资产加载失败"
                }
                AppButton {
                    objectName: "asset-library-retry"
                    x: (parent.width - width) / 2
                    y: 212
                    label: "重试"
                    variant: "primary"
                    onClicked: page.controller.retry()
                }
            }

            Item {
                objectName: "asset-library-no-match"
                visible: page.controller.content === "noMatch"
                width: parent.width
                height: visible ? 200 : 0
                Column {
                    anchors.centerIn: parent
                    spacing: 8
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "暂无匹配资产"
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 16
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "换个关键词试试"
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                    }
                }
            }

        }

        delegate: AssetLibraryCard {
            width: list.tileWidth
            height: list.tileHeight
            onActivated: itemKind === "add" ? page.controller.openNew() : page.controller.openItem(sourceAssetId)
        }

        footer: Item {
            width: list.width - list.gap
            height: page.controller.loadingMore ? 64 : 32
            AppLoadingIndicator {
                objectName: "asset-library-loading-more"
                visible: page.controller.loadingMore
                anchors.centerIn: parent
                size: 24
            }
        }
    }

    Loader {
        objectName: "asset-library-editor-loader"
        active: page.controller.editor !== null
        sourceComponent: PersonalAssetEditorDialog {
            editor: page.controller.editor
            controller: page.controller
        }
    }
}
