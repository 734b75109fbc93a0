import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script

// The inspiration section under the wide composer: its heading, the first page's loading, empty and error
// states, the cards, and a button for the next page.
Column {
    id: grid

    property ScriptInspirationGridModel gridModel: null

    objectName: "workbench-script-inspirations"
    spacing: 16

    Text {
        text: "灵感广场"
        font.family: Theme.fontFamily
        font.pixelSize: 20
        font.weight: Font.ExtraBold
        color: Theme.text
    }
    // The first page's spinner in an area of its own: laid out straight in the column, the status view's width
    // binding made the column lay itself out again on every pass once cards arrived.
    Item {
        width: parent.width
        height: 236
        visible: grid.gridModel !== null && grid.gridModel.loading
        AppLoadingIndicator {
            anchors.centerIn: parent
            label: "正在加载灵感广场"
            size: 40
        }
    }
    Text {
        objectName: "workbench-script-inspirations-empty"
        visible: grid.gridModel !== null && grid.gridModel.empty
        text: "暂无灵感作品"
        font.family: Theme.fontFamily
        font.pixelSize: 13
        color: Theme.textMuted
    }
    Row {
        visible: grid.gridModel !== null && grid.gridModel.errorText.length > 0
        spacing: 12
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: grid.gridModel ? grid.gridModel.errorText : ""
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: Theme.textMuted
        }
        AppButton {
            objectName: "workbench-script-inspirations-retry"
            label: "重试"
            variant: "outline"
            size: "small"
            onClicked: grid.gridModel.retry()
        }
    }
    ScriptInspirationWrap {
        width: parent.width
        gridModel: grid.gridModel
    }
    AppButton {
        objectName: "workbench-script-inspirations-more"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: grid.gridModel !== null && grid.gridModel.cards.count > 0
        label: grid.gridModel && grid.gridModel.loadMoreError.length > 0 ? "加载失败，重试" : "加载更多"
        variant: "text"
        size: "small"
        onClicked: grid.gridModel.loadMore()
    }
}
