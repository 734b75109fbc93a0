pragma ComponentBehavior: Bound
import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// One clip in a lane (a row of a lane of PreviewTimelineModel): the storyboard's picture in the video lane, the
// dubbing or subtitle text in the others. Dimmed and not tappable while its storyboard regenerates. Not a Tab
// stop of its own: the timeline as a whole takes the keyboard.
AppPressable {
    id: item

    required property string name
    required property string storyboardId
    required property string label
    required property real itemX
    required property real itemWidth
    required property bool selected
    required property bool regenerating
    required property string caption
    required property string coverUrl
    required property string thumbnailUrl
    required property bool hasPicture
    // "video", "voice" or "subtitle".
    property string word: "video"
    property color fill: "#1C1915"

    objectName: item.name
    semanticLabel: item.label
    hasAction: !item.regenerating
    focusPolicy: Qt.NoFocus
    radius: 4
    x: item.itemX
    width: item.itemWidth
    height: 32
    opacity: item.regenerating ? 0.48 : 1
    clip: true

    Rectangle {
        width: item.width
        height: item.height
        radius: item.radius
        color: item.fill
        antialiasing: true

        WorkbenchAssetImage {
            anchors.fill: parent
            anchors.margins: 1
            visible: item.hasPicture
            imageUrl: item.coverUrl
            thumbnailUrl: item.thumbnailUrl
            fit: "cover"
            useCase: "thumbnail"
        }

        Text {
            visible: item.word !== "video"
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            text: item.caption
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: 800
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        Rectangle {
            objectName: item.name + "-border"
            anchors.fill: parent
            radius: item.radius
            color: "transparent"
            antialiasing: true
            border.width: item.selected ? 1.5 : 1
            border.color: item.selected ? Theme.goldLight : Qt.rgba(0, 0, 0, 0.28)
        }
    }
}
