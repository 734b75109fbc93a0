import QtQuick
import Mozhou.Design

// The narrow detail's two tabs: "编辑设定" and "版本记录".
Item {
    id: tabs

    property bool showVersions: false

    signal chooseEditor()
    signal chooseVersions()

    objectName: "asset-detail-mobile-tabs"
    implicitHeight: 47

    Row {
        anchors.fill: parent

        Repeater {
            model: ["编辑设定", "版本记录"]
            delegate: AppPressable {
                id: tab

                required property int index
                required property string modelData
                readonly property bool chosen: (index === 1) === tabs.showVersions

                objectName: "asset-detail-mobile-tab-" + index
                width: tabs.width / 2
                height: 46
                radius: 0
                semanticLabel: modelData
                onClicked: index === 0 ? tabs.chooseEditor() : tabs.chooseVersions()

                Text {
                    anchors.centerIn: parent
                    text: tab.modelData
                    color: tab.chosen ? Theme.text : Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: 700
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: parent.width * 0.5
                    height: 2
                    visible: tab.chosen
                    color: Theme.gold
                }
            }
        }
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
}
