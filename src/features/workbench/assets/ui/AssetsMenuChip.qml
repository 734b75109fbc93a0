import QtQuick
import Mozhou.Design

// A current choice of the assets step (style, image model, video model) as a pill that opens its picker. Without
// an action (`hasAction` false) the chip keeps its look and does nothing.
AppPressable {
    id: chip

    property string label: ""
    property string caption: ""
    readonly property string shownText: caption.length > 0 ? caption + " " + label : label

    radius: height / 2
    semanticLabel: "默认" + caption + label
    implicitWidth: surface.implicitWidth
    implicitHeight: 34

    Rectangle {
        id: surface

        objectName: chip.objectName.length > 0 ? chip.objectName + "-surface" : ""
        implicitWidth: text.implicitWidth + 24
        width: chip.width
        height: 34
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.12)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.22)

        Text {
            id: text

            objectName: chip.objectName.length > 0 ? chip.objectName + "-text" : ""
            anchors.verticalCenter: parent.verticalCenter
            x: 12
            width: parent.width - 24
            text: chip.shownText
            color: "#F4F0E6"
            font.pixelSize: 12
            font.weight: 900
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
