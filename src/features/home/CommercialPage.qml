import QtQuick
import Mozhou.Design
import Mozhou.Home

// "/commercial", 灵感广场: the header picture under a dark veil with the brand lines and the search field, the
// title, then the grid of the works the search leaves (2 to 5 columns by width) or the loading, error and empty
// views. Only the cards in and near the view are made: the header rides in the grid's header.
Rectangle {
    id: page
    objectName: "commercial-page"

    required property InspirationsGalleryModel controller
    readonly property bool compact: width < 600

    color: Theme.ink

    GridView {
        id: grid
        objectName: "inspiration-grid"
        AppVerticalWheel { flickable: grid }

        readonly property real inset: page.compact ? 12 : 32
        readonly property int columns: page.controller.columns(page.width)
        readonly property real gap: page.compact ? 10 : 20
        readonly property real tileWidth: (page.width - 2 * inset - gap * (columns - 1)) / columns
        readonly property real tileHeight: tileWidth / (page.compact ? 82 / 95 : 10 / 9)

        anchors.fill: parent
        leftMargin: inset
        rightMargin: inset - gap
        bottomMargin: 32
        cellWidth: (width - inset - (inset - gap)) / columns
        cellHeight: tileHeight + gap
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 400
        keyNavigationEnabled: false
        activeFocusOnTab: false
        model: page.controller.status === "grid" ? page.controller.works : null

        function reportScroll() {
            if (page.controller.status === "grid")
                page.controller.scrolled(originY + contentHeight - contentY - height)
        }
        onContentYChanged: reportScroll()
        onContentHeightChanged: reportScroll()
        onHeightChanged: reportScroll()

        footer: Item {
            width: page.width - grid.inset
            height: 64
            visible: page.controller.status === "grid"

            AppLoadingIndicator {
                objectName: "inspiration-loading-more"
                anchors.centerIn: parent
                visible: page.controller.loadingMore
                size: 28
            }
            AppButton {
                objectName: "inspiration-load-more-retry"
                anchors.centerIn: parent
                visible: !page.controller.loadingMore && page.controller.loadMoreError.length > 0
                label: "加载失败，重试"
                size: "small"
                variant: "outline"
                onClicked: page.controller.loadMore()
            }
        }

        // The view places its header at the content's left margin: what spans the page steps back by the inset.
        header: Column {
            width: page.width - grid.inset

            Item {
                objectName: "inspiration-header"
                x: -grid.inset
                width: page.width
                height: page.compact ? 236 : 334
                clip: true
                Image {
                    anchors.fill: parent
                    source: "qrc:/assets/images/home/RNU9LFV.png"
                    fillMode: Image.PreserveAspectCrop
                    verticalAlignment: Image.AlignTop
                    horizontalAlignment: Image.AlignHCenter
                    asynchronous: true
                }
                Rectangle {
                    anchors.fill: parent
                    color: Qt.rgba(0, 0, 0, 0.72)
                }
                Column {
                    anchors.centerIn: parent
                    width: parent.width
                    spacing: page.compact ? 10 : 16
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "墨舟灵感广场"
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: page.compact ? 26 : 40
                        font.weight: Font.Black
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "来墨舟，捕捉每一份灵感"
                        color: Theme.alpha(Theme.text, 0.82)
                        font.family: Theme.fontFamily
                        font.pixelSize: page.compact ? 14 : 18
                    }
                    Item { width: 1; height: page.compact ? 4 : 10 }
                    AppTextInput {
                        id: search
                        objectName: "inspiration-search-field"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: page.compact ? parent.width - 32 : 640
                        hint: "输入关键词"
                        size: "medium"
                        variant: "standard"
                        heroLook: true
                        prefixIconName: "search"
                        initialText: page.controller.query
                        onEdited: (text) => page.controller.query = text
                    }
                }
            }

            Text {
                topPadding: page.compact ? 18 : 28
                bottomPadding: page.compact ? 12 : 20
                text: "灵感广场"
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: page.compact ? 18 : 22
                font.weight: Font.Bold
            }

            Item {
                objectName: "inspiration-body-state"
                visible: page.controller.status !== "grid"
                x: -grid.inset
                width: page.width
                height: visible ? 280 : 0

                AppLoadingIndicator {
                    objectName: "inspiration-loading"
                    anchors.centerIn: parent
                    visible: page.controller.status === "loading"
                    size: 40
                }
                AppErrorState {
                    objectName: "inspiration-error"
                    anchors.centerIn: parent
                    visible: page.controller.status === "error"
                    message: page.controller.errorMessage
                    actionLabel: "重试"
                    hasAction: true
                    onAction: page.controller.retry()
                }
                AppEmptyState {
                    objectName: "inspiration-empty"
                    anchors.centerIn: parent
                    visible: page.controller.status === "empty"
                    title: "暂无灵感"
                    description: page.controller.emptyHintShown ? "换个关键词试试" : ""
                }
            }
        }

        delegate: Item {
            required property string key
            required property string title
            required property string creatorName
            required property string creatorAvatarUrl
            required property string coverUrl
            required property var viewCount
            required property var forkCount
            required property int position
            width: grid.cellWidth
            height: grid.cellHeight

            InspirationCard {
                objectName: "inspiration-card-" + parent.position
                width: grid.tileWidth
                height: grid.tileHeight
                title: parent.title
                creatorName: parent.creatorName
                creatorAvatarUrl: parent.creatorAvatarUrl
                coverUrl: parent.coverUrl
                viewCount: parent.viewCount
                forkCount: parent.forkCount
                opening: page.controller.openingKey === parent.key
                formatCount: (n) => page.controller.compactCount(n)
                onClicked: page.controller.open(parent.key, page)
            }
        }
    }
}
