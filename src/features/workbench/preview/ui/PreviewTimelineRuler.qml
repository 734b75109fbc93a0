pragma ComponentBehavior: Bound
import QtQuick
import Mozhou.Design

// The seconds ruler: a mark and an "mm:ss" label per tick of the model's ruler rows.
Item {
    id: ruler

    required property var ticks

    objectName: "preview-timeline-ruler"
    height: 28
    clip: true

    Repeater {
        model: ruler.ticks
        delegate: Item {
            id: tick
            required property string name
            required property real itemX
            required property string label

            x: tick.itemX
            width: 1
            height: ruler.height

            Rectangle {
                y: 2
                width: 1
                height: 9
                color: Qt.rgba(1, 1, 1, 0.65)
            }
            Text {
                objectName: tick.name
                y: 14
                text: tick.label
                color: "white"
                font.family: Theme.fontFamily
                font.pixelSize: 9
                font.weight: 800
            }
        }
    }
}
