import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Library

// The bordered box with the three category tabs and the search input: one row from a width of 620, else the tabs
// above a full-width search.
Rectangle {
    id: toolbar
    objectName: "asset-library-toolbar"

    required property AssetLibraryPageModel controller
    readonly property bool stacked: controller.toolbarStacked(width)

    implicitHeight: content.implicitHeight + 24
    radius: 10
    color: "transparent"
    border.color: Theme.border
    border.width: 1

    Item {
        id: content
        x: 12
        y: 12
        width: toolbar.width - 24
        implicitHeight: toolbar.stacked ? tabs.height + 12 + search.implicitHeight
                                        : Math.max(tabs.height, search.implicitHeight)

        Row {
            id: tabs
            objectName: "asset-library-tabs"
            spacing: 8
            y: toolbar.stacked ? 0 : (content.implicitHeight - height) / 2
            Repeater {
                model: toolbar.controller.tabs
                delegate: AppPressable {
                    id: tab
                    required property string key
                    required property int category
                    required property string label
                    required property string accessibleLabel
                    required property bool selected
                    objectName: key
                    semanticLabel: accessibleLabel
                    implicitWidth: tabText.implicitWidth + 28
                    implicitHeight: 36
                    onClicked: toolbar.controller.selectCategory(category)
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: tab.selected ? Theme.gold : (tab.effectiveHovered ? Theme.raisedSurface : "transparent")
                        Behavior on color { ColorAnimation { duration: 160 } }
                    }
                    Text {
                        id: tabText
                        anchors.centerIn: parent
                        text: tab.label
                        color: tab.selected ? Theme.ink : Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        font.weight: tab.selected ? Font.DemiBold : Font.Normal
                        Behavior on color { ColorAnimation { duration: 160 } }
                    }
                    AppFocusRing { anchors.fill: parent; shown: tab.visualFocus; controlRadius: 8 }
                }
            }
        }

        AppSearchField {
            id: search
            objectName: "asset-library-search"
            hint: "搜索资产名称"
            fieldSize: "medium"
            width: toolbar.stacked ? content.width : 260
            x: toolbar.stacked ? 0 : content.width - width
            y: toolbar.stacked ? tabs.height + 12 : (content.implicitHeight - implicitHeight) / 2
            onEdited: (text) => toolbar.controller.setSearchText(text)
        }
    }
}
