import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// "历史记录" over one 84 px tile per history cover, the first framed in gold, each badged "v" + its position.
Flickable {
    id: column
    AppVerticalWheel { flickable: column }

    property var covers: []

    objectName: "storyboard-detail-history-column"
    contentHeight: content.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Column {
        id: content
        width: column.width
        spacing: 12

        Text {
            text: "历史记录"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.bold: true
        }
        Repeater {
            model: column.covers
            delegate: Rectangle {
                required property string modelData
                required property int index
                objectName: "storyboard-detail-history-tile-" + (index + 1)
                width: content.width
                height: 84
                radius: 7
                color: "#201D19"
                clip: true
                WorkbenchAssetImage {
                    anchors.fill: parent
                    anchors.margins: 1
                    imageUrl: modelData
                    fit: "cover"
                    useCase: "thumbnail"
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 7
                    color: "transparent"
                    border.width: 1
                    border.color: index === 0 ? "#C9A56A" : "#3C372E"
                }
                AppBadge {
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 5
                    label: "v" + (index + 1)
                    tone: "neutral"
                }
            }
        }
    }
}
