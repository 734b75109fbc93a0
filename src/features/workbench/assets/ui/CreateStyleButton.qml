import QtQuick
import Mozhou.Design

// The custom style form's create button: "创建风格" (or "创建中") with the price line when one is known.
AppPressable {
    id: button

    property bool creating: false
    property bool allowed: true
    // The price in points; below 0 for none.
    property real cost: -1
    readonly property bool hasCost: cost >= 0

    objectName: "custom-style-create"
    hasAction: allowed
    opacity: allowed ? 1 : 0.5
    semanticLabel: hasCost ? "创建风格，消耗 " + cost + " 积分" : "创建风格"
    implicitWidth: Math.max(120, labels.implicitWidth + 32)
    implicitHeight: Math.max(44, labels.implicitHeight + 12)
    radius: 8

    Rectangle {
        width: button.width
        height: button.height
        radius: 8
        color: "#C9A56A"

        Column {
            id: labels
            anchors.centerIn: parent
            Text {
                objectName: "custom-style-create-label"
                anchors.horizontalCenter: parent.horizontalCenter
                text: button.creating ? "创建中" : "创建风格"
                color: "#171512"
                font.pixelSize: 14
                font.weight: 700
            }
            Text {
                objectName: "custom-style-create-cost"
                visible: button.hasCost
                anchors.horizontalCenter: parent.horizontalCenter
                text: "消耗 " + button.cost + " 积分"
                color: "#3C372E"
                font.pixelSize: 11
            }
        }
    }
}
