import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script

// The inspiration section under the wide composer: its heading over a line, then the first page's loading, error
// or empty area while there are no cards, the cards, and under them the next page's spinner or, when that page
// failed, the button that asks for it again.
Column {
    id: grid

    property ScriptInspirationGridModel gridModel: null
    readonly property bool hasCards: gridModel !== null && gridModel.cards.count > 0

    objectName: "workbench-script-inspiration-grid"
    spacing: 16

    Column {
        width: parent.width
        spacing: 12
        Text {
            text: "灵感广场"
            font.family: Theme.fontFamily
            font.pixelSize: 20
            font.weight: Font.ExtraBold
            color: Theme.text
        }
        Rectangle {
            objectName: "workbench-script-inspiration-grid-divider"
            width: parent.width
            height: 1
            color: Theme.alpha("white", 0.10)
        }
    }
    // The first page's spinner in an area of its own: laid out straight in the column, the status view's width
    // binding made the column lay itself out again on every pass once cards arrived.
    Item {
        objectName: "workbench-script-inspiration-grid-loading"
        width: parent.width
        height: 236
        visible: grid.gridModel !== null && grid.gridModel.loading
        AppLoadingIndicator {
            anchors.centerIn: parent
            label: "正在加载灵感广场"
            size: 40
        }
    }
    Item {
        width: parent.width
        height: 236
        visible: grid.gridModel !== null && grid.gridModel.errorText.length > 0
        AppErrorState {
            objectName: "workbench-script-inspiration-grid-error"
            message: grid.gridModel ? grid.gridModel.errorText : ""
            actionLabel: "重试"
            hasAction: true
            onAction: grid.gridModel.retry()
        }
    }
    Item {
        width: parent.width
        height: 236
        visible: grid.gridModel !== null && grid.gridModel.empty
        AppEmptyState {
            objectName: "workbench-script-inspiration-grid-empty"
            title: "暂无灵感"
            iconName: "inbox"
        }
    }
    ScriptInspirationWrap {
        width: parent.width
        gridModel: grid.gridModel
    }
    AppSpinner {
        objectName: "workbench-script-inspiration-grid-more-loading"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 28
        height: 28
        visible: grid.gridModel !== null && grid.gridModel.loadingMore
    }
    AppButton {
        objectName: "workbench-script-inspiration-grid-more-retry"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: grid.hasCards && !grid.gridModel.loadingMore && grid.gridModel.loadMoreError.length > 0
        label: "加载失败，重试"
        variant: "outline"
        size: "small"
        onClicked: grid.gridModel.loadMore()
    }
}
