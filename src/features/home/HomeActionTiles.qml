import QtQuick
import Mozhou.Design

// The two creation tiles. Mobile: both share one row, each half the width less a gap of 12. Otherwise each is 220
// wide, centred in a row that wraps, 28 apart and 14 between rows.
Item {
    id: tiles

    // The page's layout flag; on its own the tiles go mobile below 600.
    property bool mobile: width < 600
    signal startCreation()
    signal uploadScript()

    readonly property real tileWidth: mobile ? Math.max(0, (width - 12) / 2) : 220
    // A desktop row holds both tiles when they fit, else one tile per row.
    readonly property int columns: mobile || width >= 2 * 220 + 28 ? 2 : 1

    objectName: "home-action-tiles"
    implicitHeight: grid.implicitHeight

    Grid {
        id: grid
        anchors.horizontalCenter: parent.horizontalCenter
        columns: tiles.columns
        columnSpacing: tiles.mobile ? 12 : 28
        rowSpacing: 14
        HomeActionTile {
            objectName: "home-start-creation"
            width: tiles.tileWidth
            label: "开始创作"
            onClicked: tiles.startCreation()
        }
        HomeActionTile {
            objectName: "home-upload-script"
            width: tiles.tileWidth
            label: "上传剧本"
            onClicked: tiles.uploadScript()
        }
    }
}
