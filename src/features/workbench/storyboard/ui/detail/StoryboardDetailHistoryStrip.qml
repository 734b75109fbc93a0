import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// "历史版本" and one 46 px thumbnail per history cover, scrolling sideways; shown, not chosen.
Row {
    id: strip

    property var covers: []

    objectName: "storyboard-detail-history-strip"
    height: 36
    spacing: 8

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "历史版本"
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.bold: true
    }
    ListView {
        objectName: "storyboard-detail-history-strip-list"
        width: Math.max(0, strip.width - x)
        height: strip.height
        orientation: ListView.Horizontal
        spacing: 6
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: strip.covers
        delegate: Rectangle {
            required property string modelData
            required property int index
            objectName: "storyboard-detail-history-thumb-" + (index + 1)
            width: 46
            height: 36
            radius: 6
            color: "#201D19"
            clip: true
            WorkbenchAssetImage {
                anchors.fill: parent
                imageUrl: modelData
                fit: "cover"
                useCase: "thumbnail"
            }
        }
    }
}
