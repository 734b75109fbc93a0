import QtQuick
import Mozhou.Design

// One choice of "导出视频" (38 high): a tick box and its label. A click or Space changes it while enabled; Enter asks
// for the dialog's confirm instead.
AppPressable {
    id: row

    property string label
    property bool selected: false
    property bool rowEnabled: true
    signal changed(bool selected)
    signal submitted()

    hasAction: rowEnabled
    pressedByEnter: false
    semanticLabel: label
    radius: 3
    implicitHeight: 38
    Accessible.checkable: true
    Accessible.checked: selected
    onClicked: if (rowEnabled) row.changed(!selected)
    Keys.onReturnPressed: (event) => { row.submitted(); event.accepted = true; }
    Keys.onEnterPressed: (event) => { row.submitted(); event.accepted = true; }

    Rectangle {
        anchors.fill: parent
        radius: 3
        color: (row.hovered || row.selected) ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10)
                                             : "transparent"
        Behavior on color { ColorAnimation { duration: 140 } }
    }

    Row {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 10

        Rectangle {
            objectName: row.objectName + "-tick"
            width: 16
            height: 16
            radius: 2
            anchors.verticalCenter: parent.verticalCenter
            border.width: 1
            border.color: row.selected ? Theme.primary : Theme.textMuted
            color: row.selected ? Theme.primary : "transparent"
            Behavior on color { ColorAnimation { duration: 140 } }
            Behavior on border.color { ColorAnimation { duration: 140 } }
            AppIcon {
                anchors.centerIn: parent
                visible: row.selected
                name: "check"
                size: 12
                color: "black"
            }
        }

        Text {
            objectName: row.objectName + "-label"
            width: content.width - 16 - content.spacing
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            textFormat: Text.PlainText
            color: row.rowEnabled ? Theme.text : Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: row.selected ? 800 : 600
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    AppFocusRing {
        shown: row.visualFocus
        controlRadius: 3
    }
}
