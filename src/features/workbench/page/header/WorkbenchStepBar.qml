import QtQuick
import Mozhou.Design
import Mozhou.Workbench

// The narrow form's step strip: four items of equal width; the current one filled, completed ones with an accent
// border, the closed one dimmed and inert.
Row {
    id: root

    required property WorkbenchHeaderModel header

    objectName: "workbench-mobile-step-strip"
    spacing: 6
    height: 36

    Repeater {
        model: root.header.steps

        AppPressable {
            id: item

            required property int number
            required property string name
            required property string label
            required property string accessibleName
            required property bool current
            required property bool completed
            required property bool closed

            objectName: "workbench-mobile-step-" + name
            width: (root.width - root.spacing * 3) / 4
            height: root.height
            radius: 8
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
                radius: 8
                color: item.current ? Theme.gold : "transparent"
                border.width: item.current ? 0 : 1
                border.color: item.completed ? Theme.gold : Theme.border

                Text {
                    anchors.centerIn: parent
                    width: parent.width - 8
                    horizontalAlignment: Text.AlignHCenter
                    text: item.label
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: item.current ? Font.Bold : Font.Normal
                    color: item.current ? Theme.onPrimary : item.completed ? Theme.goldLight : Theme.textMuted
                    Accessible.ignored: true
                }
                // The switch to this step is loading.
                AppSpinner {
                    objectName: "workbench-step-switching"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.header.page !== null && root.header.page.switchingStep === item.number
                    width: 10
                    height: 10
                    color: Theme.goldLight
                    Accessible.ignored: true
                }
            }
        }
    }
}
