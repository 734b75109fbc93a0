import QtQuick
import Mozhou.Design
import Mozhou.Workbench

// The desktop form's step indicator: four numbered items in a rounded frame; the current one filled, completed
// ones in the accent colour, the closed one dimmed and disabled.
Rectangle {
    id: root

    required property WorkbenchHeaderModel header

    objectName: "workbench-desktop-target-stepper"
    implicitWidth: steps.implicitWidth + 8
    implicitHeight: 36
    radius: 8
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    Row {
        id: steps
        anchors.centerIn: parent
        spacing: 4

        Repeater {
            model: root.header.steps

            AppPressable {
                id: item

                required property int index
                required property int number
                required property string label
                required property string accessibleName
                required property bool current
                required property bool completed
                required property bool closed

                objectName: "workbench-desktop-step-" + index
                width: content.implicitWidth + 24
                height: 28
                radius: 6
                hasAction: !closed
                semanticLabel: accessibleName
                opacity: closed ? 0.45 : 1
                Accessible.selectable: true
                Accessible.selected: current
                onClicked: root.header.selectStep(number)
                // Enter presses a focused item as Space does.

                Rectangle {
                    width: item.width
                    height: item.height
                    radius: 6
                    color: item.current ? Theme.desktop.accent : "transparent"

                    Row {
                        id: content
                        anchors.centerIn: parent
                        spacing: 6

                        Text {
                            text: item.number
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.Bold
                            color: label.color
                            Accessible.ignored: true
                        }
                        Text {
                            id: label
                            text: item.label
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            font.weight: item.current ? Font.DemiBold : Font.Normal
                            color: item.current ? Theme.onPrimary : item.completed ? Theme.desktop.accent
                                                                                   : Theme.textMuted
                            Accessible.ignored: true
                        }
                        // The switch to this step is loading.
                        AppSpinner {
                            objectName: "workbench-step-switching"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: root.header.page !== null && root.header.page.switchingStep === item.number
                            width: 12
                            height: 12
                            color: label.color
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
