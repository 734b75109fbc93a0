import QtQuick
import Mozhou.Design

// One episode of "按集下载" (a row map of EpisodeDownloadDialogModel): a tick box, its title with its status line, and a trailing icon (done in
// gold when it can be ticked, an hourglass when not). Space or a click ticks it while enabled; Enter asks for
// the dialog's "下载所选".
AppPressable {
    id: row

    required property var entry
    property bool selected: false
    property bool rowEnabled: false
    signal changed(bool selected)
    // Enter on the row: the dialog's main action, not a tick.
    signal submitted()

    hasAction: rowEnabled
    pressedByEnter: false
    semanticLabel: entry.displayName
    radius: 3
    implicitHeight: Math.max(54, content.implicitHeight + 16)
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
            AppIcon {
                anchors.centerIn: parent
                visible: row.selected
                name: "check"
                size: 12
                color: "black"
            }
        }

        Column {
            width: content.width - 16 - 17 - 2 * content.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                objectName: row.objectName + "-title"
                width: parent.width
                text: row.entry.title
                color: row.rowEnabled ? Theme.text : Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: row.selected ? 800 : 600
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                objectName: row.objectName + "-status"
                width: parent.width
                text: row.entry.statusText
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 11
                elide: Text.ElideRight
            }
        }

        AppIcon {
            objectName: row.objectName + "-icon"
            anchors.verticalCenter: parent.verticalCenter
            name: row.rowEnabled ? "check_circle" : "hourglass"
            size: 17
            color: row.rowEnabled ? Theme.primary : Theme.textMuted
        }
    }

    AppFocusRing {
        shown: row.visualFocus
        controlRadius: 3
    }
}
