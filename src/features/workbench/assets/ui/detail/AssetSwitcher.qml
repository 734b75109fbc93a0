import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Assets

// The narrow switcher: the current asset with the count of its kind; open, the kind's list (at most 168 high).
Rectangle {
    id: switcher

    required property AssetDetailPanel panel
    property bool expanded: false

    signal toggle()

    color: Theme.ink
    implicitHeight: 1 + trigger.height + (expanded ? list.height + 8 : 0)

    Rectangle { width: parent.width; height: 1; color: Theme.border }

    AppPressable {
        id: trigger

        objectName: "asset-detail-mobile-navigator-trigger"
        y: 1
        width: parent.width
        height: 60
        radius: 0
        semanticLabel: switcher.expanded ? "收起素材切换" : "展开素材切换"
        onClicked: switcher.toggle()

        Rectangle {
            id: thumb

            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 45
            height: 38
            radius: 6
            clip: true
            color: Theme.raisedSurface

            WorkbenchAssetImage {
                anchors.fill: parent
                imageUrl: switcher.panel.workingImageUrl
                thumbnailUrl: switcher.panel.workingThumbnailUrl
                fit: "cover"
            }
        }
        Column {
            anchors.left: thumb.right
            anchors.leftMargin: 10
            anchors.right: count.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter

            Text { text: "当前素材"; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: 11 }
            Text {
                width: parent.width
                text: switcher.panel.workingName
                elide: Text.ElideRight
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: 700
            }
        }
        Text {
            id: count

            anchors.right: arrow.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: switcher.panel.switcherCountText
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }
        AppIcon {
            id: arrow

            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "keyboard_arrow_down"
            rotation: switcher.expanded ? 0 : 180
            size: 18
            width: 18
            height: 18
            color: Theme.textMuted
        }
    }

    ListView {
        id: list
        AppVerticalWheel { flickable: list }

        objectName: "asset-detail-mobile-navigator-list"
        visible: switcher.expanded
        x: 16
        y: trigger.y + trigger.height
        width: parent.width - 32
        height: Math.min(contentHeight, 168)
        clip: true
        spacing: 6
        model: switcher.panel.switcherAssets
        delegate: AppPressable {
            id: item

            required property string assetId
            required property string name
            required property string imageUrl
            required property string thumbnailUrl
            required property bool current

            objectName: "asset-detail-mobile-navigator-item-" + assetId
            width: list.width
            height: 48
            radius: 8
            hasAction: !current
            semanticLabel: "切换到素材 " + name
            onClicked: switcher.panel.switchAsset(item.assetId)

            Rectangle {
                anchors.fill: parent
                radius: 8
                color: item.current ? Theme.alpha(Theme.gold, 0.10) : "transparent"
                border.width: 1
                border.color: item.current ? Theme.gold : Theme.border
            }
            Rectangle {
                id: small

                x: 6
                anchors.verticalCenter: parent.verticalCenter
                width: 42
                height: 32
                radius: 5
                clip: true
                color: Theme.raisedSurface

                WorkbenchAssetImage { anchors.fill: parent; imageUrl: item.imageUrl; thumbnailUrl: item.thumbnailUrl; fit: "cover" }
            }
            Text {
                anchors.left: small.right
                anchors.leftMargin: 10
                anchors.right: check.left
                anchors.verticalCenter: parent.verticalCenter
                text: item.name
                elide: Text.ElideRight
                color: item.current ? Theme.text : Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
            AppIcon {
                id: check

                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                visible: item.current
                name: "check"
                size: 16
                width: 16
                height: 16
                color: Theme.gold
            }
        }
    }
}
