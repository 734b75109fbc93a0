import QtQuick
import QtQuick.Layouts
import Mozhou.Design

Rectangle {
    id: bar
    objectName: "app-bottom-navigation"
    property var controller
    implicitHeight: 64
    color: Theme.surface

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        Repeater {
            model: bar.controller.bottomItems
            delegate: Item {
                id: navItem
                required property var modelData
                readonly property bool active: bar.controller.currentPath, bar.controller.isItemActive(modelData.location)
                objectName: navItem.modelData.key + "-touch-target"
                Layout.fillWidth: true
                Layout.preferredHeight: 64
                Accessible.role: Accessible.Button
                Accessible.name: navItem.modelData.label
                Accessible.checked: navItem.active

                Column {
                    objectName: navItem.active ? navItem.modelData.key + "-active" : ""
                    anchors.centerIn: parent
                    spacing: 2
                    AppIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: navItem.modelData.icon
                        size: 22
                        color: navItem.active ? Theme.gold : Theme.textMuted
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: navItem.modelData.label
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        color: navItem.active ? Theme.gold : Theme.textMuted
                    }
                }
                TapHandler {
                    onTapped: bar.controller.selectShellTab(navItem.modelData.location)
                }
            }
        }
    }
}
