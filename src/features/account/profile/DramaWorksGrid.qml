import QtQuick
import Mozhou.Design

// The user's projects as cards, a fixed number to a row, made lazily as they come into view. shrinkWrap sizes it
// to its content and leaves the scrolling to the page around it (the personal centre's works tab).
Item {
    id: grid

    property var model: null
    property string variant: "myDramas"
    property int columnCount: 3
    property real crossAxisSpacing: 20
    property real mainAxisSpacing: 18
    property real childAspectRatio: 1.2195121951219512
    property bool shrinkWrap: false
    property bool deleteEnabled: false
    property bool renameEnabled: false
    // The card key's prefix, followed by the card's position.
    property string cardKeyPrefix: "drama-work-card-"
    readonly property alias view: gridView
    signal open(int row, var projectId)
    signal rename(var projectId)
    signal remove(var projectId)

    readonly property real cardWidth: columnCount > 0 ? (width - (columnCount - 1) * crossAxisSpacing) / columnCount : 0
    readonly property real cardHeight: childAspectRatio > 0 ? cardWidth / childAspectRatio : 0

    implicitHeight: shrinkWrap ? gridView.contentHeight : 0

    GridView {
        id: gridView
        objectName: grid.objectName.length > 0 ? grid.objectName + "-view" : "drama-works-grid-view"
        AppVerticalWheel { flickable: gridView }
        // One gap wider than the grid: each cell carries the gap after its card.
        width: grid.width + grid.crossAxisSpacing
        height: grid.shrinkWrap ? contentHeight : grid.height
        cellWidth: width / Math.max(1, grid.columnCount)
        cellHeight: grid.cardHeight + grid.mainAxisSpacing
        interactive: !grid.shrinkWrap
        clip: !grid.shrinkWrap
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 320
        keyNavigationEnabled: false
        activeFocusOnTab: false
        model: grid.model

        delegate: Item {
            required property int index
            required property var projectId
            required property string name
            required property string coverUrl
            required property bool completed
            required property string stepText
            required property string updatedText
            required property string episodeText
            width: gridView.cellWidth
            height: gridView.cellHeight

            DramaWorkCard {
                objectName: grid.cardKeyPrefix + parent.index
                width: grid.cardWidth
                height: grid.cardHeight
                variant: grid.variant
                name: parent.name
                coverUrl: parent.coverUrl
                completed: parent.completed
                stepText: parent.stepText
                updatedText: parent.updatedText
                episodeText: parent.episodeText
                deleteEnabled: grid.deleteEnabled
                renameEnabled: grid.renameEnabled
                onClicked: grid.open(parent.index, parent.projectId)
                onRenameRequested: grid.rename(parent.projectId)
                onDeleteRequested: grid.remove(parent.projectId)
            }
        }
    }
}
