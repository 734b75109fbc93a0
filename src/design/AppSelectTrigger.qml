import QtQuick
import Mozhou.Design

// The pill-shaped chip that shows the chosen option and opens the menu.
AppPressable {
    id: trigger

    property string leadingIconName: ""
    property real maxWidth: 280
    property bool open: false
    property bool focusedState: false
    readonly property bool hoveredState: hovered && hasAction
    readonly property var pill: pillModel.pill(focusedState, hoveredState, open)

    radius: 999
    onFocusChange: (focused) => trigger.focusedState = focused
    implicitWidth: Math.min(maxWidth, row.implicitWidth + 26)
    implicitHeight: 34

    AppSelectModel { id: pillModel }

    Item {
        width: trigger.width
        height: trigger.height

        BoxShadow {
            objectName: "app-select-trigger-ring"
            target: chip
            visible: trigger.pill.shadow.a > 0
            color: trigger.pill.shadow
            blurRadius: trigger.pill.shadowBlur
            spread: trigger.pill.shadowSpread
            radius: chip.radius
        }
        Rectangle {
            id: chip
            objectName: "app-select-trigger-chip"
            anchors.fill: parent
            radius: height / 2
            color: trigger.pill.fill
            border.color: trigger.pill.border
            border.width: trigger.pill.borderWidth

            Row {
                id: row
                x: 13
                width: parent.width - 26
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6

                AppIcon {
                    id: leading
                    visible: trigger.leadingIconName.length > 0
                    name: trigger.leadingIconName
                    size: 15
                    color: Theme.text
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    id: label
                    objectName: "app-select-trigger-text"
                    // Bounded by the trigger's maximum, not by the row (whose width follows the label).
                    width: Math.min(implicitWidth, trigger.maxWidth - 26 - arrow.width - 6 - (leading.visible ? leading.width + 6 : 0))
                    anchors.verticalCenter: parent.verticalCenter
                    text: trigger.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.ExtraBold
                    color: Theme.text
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                AppSelectArrow {
                    id: arrow
                    objectName: "app-select-arrow"
                    open: trigger.open
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    AppToolTip {
        text: trigger.text
        visible: trigger.hoveredState && label.truncated
    }
}
