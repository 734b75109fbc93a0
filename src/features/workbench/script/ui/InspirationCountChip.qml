import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script

// An icon and a compact count (999, 1.5K, 2.3M) in grey.
Row {
    property string iconName: ""
    property string countText: ""
    spacing: 3

    AppIcon {
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        size: 12
        name: parent.iconName
        color: Theme.textMuted
    }
    Text {
        objectName: "inspiration-count-text"
        anchors.verticalCenter: parent.verticalCenter
        text: parent.countText
        font.family: Theme.fontFamily
        font.pixelSize: 10
        font.weight: Font.Bold
        color: Theme.textMuted
    }
}
