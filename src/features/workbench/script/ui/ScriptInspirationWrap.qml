pragma ComponentBehavior: Bound
import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script

// The cards in 2, 3 or 4 columns by the width they are given, 14 apart both ways.
Flow {
    id: wrap

    property ScriptInspirationGridModel gridModel: null
    readonly property int columns: gridModel ? gridModel.columnsFor(width) : 2
    readonly property real cardWidth: gridModel ? gridModel.cardWidthFor(width) : 0

    objectName: "workbench-inspiration-wrap"
    spacing: 14

    Repeater {
        model: wrap.gridModel ? wrap.gridModel.cards : null
        Item {
            id: cell
            required property var workId
            required property string workKey
            required property string title
            required property string creatorName
            required property string creatorAvatarUrl
            required property string coverUrl
            required property string description
            required property string badgeText
            required property string viewCountText
            required property string forkCountText
            required property string accessibleLabel

            objectName: "workbench-inspiration-card-" + workId
            width: wrap.cardWidth
            height: 236

            ScriptInspirationCard {
                id: card
                width: cell.width
                title: cell.title
                description: cell.description
                coverUrl: cell.coverUrl
                creatorName: cell.creatorName
                creatorAvatarUrl: cell.creatorAvatarUrl
                badgeText: cell.badgeText
                viewCountText: cell.viewCountText
                forkCountText: cell.forkCountText
                accessibleLabel: cell.accessibleLabel
                onClicked: wrap.gridModel.open(cell.workKey, card)
            }
        }
    }
}
