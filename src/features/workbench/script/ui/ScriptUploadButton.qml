import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script

// The round upload pill of the wide composer. Without an action it is disabled.
AppPressable {
    id: button

    readonly property var pill: pillModel.pill(visualFocus, effectiveHovered, false)

    objectName: "workbench-script-upload"
    semanticLabel: "上传剧本文件"
    radius: 17
    implicitWidth: 34
    implicitHeight: 34

    AppSelectModel { id: pillModel }

    Rectangle {
        width: 34
        height: 34
        radius: 17
        color: button.pill.fill
        border.color: button.pill.border
        border.width: button.pill.borderWidth
        AppIcon {
            anchors.centerIn: parent
            width: 17
            height: 17
            size: 17
            name: "upload"
            color: button.hasAction ? Theme.text : Theme.disabled
        }
    }

    AppToolTip {
        text: button.semanticLabel
        visible: button.hovered
    }
}
