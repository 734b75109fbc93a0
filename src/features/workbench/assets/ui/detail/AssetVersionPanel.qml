import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Assets

// The narrow version panel: one row per history entry (restore, or select the current one) or per history URL.
Column {
    id: versions

    required property AssetDetailPanel panel

    objectName: "asset-detail-mobile-version-panel"
    topPadding: 14
    spacing: 8

    Text {
        objectName: "asset-detail-mobile-versions-empty"
        visible: versions.panel.versionRows.count === 0
        width: parent.width
        topPadding: 38
        bottomPadding: 38
        horizontalAlignment: Text.AlignHCenter
        text: "暂无版本记录"
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }

    Repeater {
        model: versions.panel.versionRows
        delegate: AppPressable {
            id: row

            required property int index
            required property string imageUrl
            required property string thumbnailUrl
            required property var imageId
            required property bool current
            required property bool tappable
            required property string title
            required property string subtitle
            required property string trailing
            required property string accessibleName
            required property string elementKey
            required property bool entryMode

            objectName: elementKey
            width: versions.width
            height: 72
            radius: 10
            hasAction: tappable
            semanticLabel: accessibleName
            onClicked: (row.entryMode && !row.current) ? versions.panel.restoreVersion(row.imageId)
                                                      : versions.panel.selectByUrl(row.imageUrl)

            Rectangle {
                anchors.fill: parent
                radius: 10
                color: row.current ? Theme.alpha(Theme.gold, 0.10) : Theme.alpha(Theme.text, 0.03)
                border.width: 1
                border.color: row.current ? Theme.gold : Theme.border
            }
            Rectangle {
                id: picture

                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 76
                height: 56
                radius: 8
                clip: true
                color: "#0D0C0A"

                WorkbenchAssetImage {
                    anchors.fill: parent
                    imageUrl: row.imageUrl
                    thumbnailUrl: row.thumbnailUrl
                    fit: "cover"
                }
            }
            Column {
                anchors.left: picture.right
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                Text { text: row.title; color: Theme.text; font.family: Theme.fontFamily; font.pixelSize: 14; font.weight: 700 }
                Text { text: row.subtitle; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: 12 }
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                text: row.trailing
                color: row.current ? Theme.gold : Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: 700
            }
        }
    }
}
