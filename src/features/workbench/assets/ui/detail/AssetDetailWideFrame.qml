import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets

// The wide dialog: a framed surface holding the header bar over the body.
Rectangle {
    id: surface

    required property AssetDetailPanel panel
    readonly property Item generateButton: body.generateButton

    objectName: "asset-detail-dialog"
    radius: 5
    color: Theme.surface
    border.width: 1
    border.color: Theme.border
    clip: true
    opacity: 0
    scale: 0.98
    Component.onCompleted: { opacity = 1; scale = 1; }
    Behavior on opacity { NumberAnimation { duration: 100 } }
    Behavior on scale { NumberAnimation { duration: 100 } }

    Item {
        objectName: "asset-detail-frame"
        anchors.fill: parent
        anchors.margins: 1

        AssetDetailHeaderBar {
            id: header

            width: parent.width
            height: 46
            title: surface.panel.title
            historyExpanded: surface.panel.historyExpanded
            onToggleHistory: surface.panel.toggleHistory()
            onClosePressed: surface.panel.requestClose()
        }

        AssetDetailWideBody {
            id: body

            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            panel: surface.panel
        }
    }
}
