import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Widgets

// One shot card: checkbox in selection, the title, delete and edit buttons, then the seven field rows. The grip
// drags it to another place in its episode; with the card focused, Ctrl+Up / Ctrl+Down moves it one place.
T.Control {
    id: card

    // The row of the episode's card list.
    required property string shotId
    required property string elementKey
    required property int position
    required property string title
    required property bool editing
    required property bool saving
    required property bool selected
    required property bool inSelection
    required property bool showButtons
    required property string deleteTooltip
    required property bool canDelete
    required property bool canEdit
    required property string editTooltip
    required property bool canToggle
    required property bool canMove
    required property var fields
    // The vertical offset while the grip drags the card.
    property real dragOffset: 0
    readonly property bool dragging: grip.pressed

    signal toggleRequested()
    signal deleteRequested()
    signal editRequested()
    signal fieldEdited(string label, string text)
    signal moveRequested(int delta)
    signal dropped(real offset)

    objectName: elementKey
    focusPolicy: Qt.TabFocus
    padding: 14
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    z: dragging ? 10 : 0
    transform: Translate { y: card.dragOffset }
    Accessible.name: card.title

    Keys.onPressed: (event) => {
        if ((event.modifiers & Qt.ControlModifier) && (event.key === Qt.Key_Up || event.key === Qt.Key_Down)) {
            card.moveRequested(event.key === Qt.Key_Up ? -1 : 1);
            event.accepted = true;
        } else if ((event.key === Qt.Key_Space || event.key === Qt.Key_Return) && card.canToggle) {
            card.toggleRequested();
            event.accepted = true;
        }
    }

    background: Rectangle {
        radius: 10
        color: Qt.rgba(1, 1, 1, (card.selected || card.editing) ? 0.07 : 0.045)
        border.width: 1
        border.color: card.selected ? Theme.gold
                      : card.editing ? Qt.rgba(0.788, 0.647, 0.416, 0.55) : Qt.rgba(1, 1, 1, 0.12)
        Behavior on color { ColorAnimation { duration: 260; easing.type: Easing.OutCubic } }
        Behavior on border.color { ColorAnimation { duration: 260; easing.type: Easing.OutCubic } }
        AppFocusRing { shown: card.visualFocus; controlRadius: 10 }
        TapHandler {
            enabled: card.canToggle
            onTapped: card.toggleRequested()
        }
    }

    contentItem: Column {
        spacing: 8

        Item {
            width: parent.width
            height: 30

            Row {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Text {
                    id: gripGlyph
                    visible: card.canMove
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    text: "⋮⋮"
                    color: Theme.textMuted
                    font.pixelSize: 13
                    MouseArea {
                        id: grip
                        objectName: "workbench-storyboard-drag-shot-" + card.shotId
                        anchors.fill: parent
                        anchors.margins: -6
                        enabled: card.canMove
                        cursorShape: Qt.SizeVerCursor
                        preventStealing: true
                        property real startY: 0
                        onPressed: (mouse) => { startY = mapToItem(null, mouse.x, mouse.y).y; }
                        onPositionChanged: (mouse) => { card.dragOffset = mapToItem(null, mouse.x, mouse.y).y - startY; }
                        onReleased: {
                            const offset = card.dragOffset;
                            card.dragOffset = 0;
                            card.dropped(offset);
                        }
                        onCanceled: card.dragOffset = 0
                    }
                }
                AppCheckBox {
                    visible: card.inSelection
                    objectName: "workbench-storyboard-select-shot-" + card.shotId
                    anchors.verticalCenter: parent.verticalCenter
                    checked: card.selected
                    enabled: card.canToggle
                    onToggled: card.toggleRequested()
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.title
                    textFormat: Text.PlainText
                    color: "#F4F0E6"
                    font.pixelSize: 14
                    font.weight: Font.Bold
                }
            }
            Row {
                visible: card.showButtons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                AppIconButton {
                    objectName: "workbench-storyboard-delete-shot-" + card.shotId
                    iconName: "delete_outline"
                    tooltip: card.deleteTooltip
                    size: 28
                    iconSize: 16
                    hasAction: card.canDelete
                    onClicked: card.deleteRequested()
                }
                AppIconButton {
                    objectName: "workbench-storyboard-edit-shot-" + card.shotId
                    iconName: card.editing ? "check" : "edit"
                    color: card.editing ? Theme.gold : Theme.text
                    tooltip: card.editTooltip
                    size: 28
                    iconSize: 16
                    hasAction: card.canEdit
                    onClicked: card.editRequested()
                }
            }
        }

        Repeater {
            model: card.fields
            delegate: ScriptShotFieldRow {
                id: fieldRow
                width: card.availableWidth
                onEdited: (text) => card.fieldEdited(fieldRow.label, text)
            }
        }
    }
}
