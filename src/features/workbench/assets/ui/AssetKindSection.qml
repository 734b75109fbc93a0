import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets

// One kind on the wide result board: a grid icon and the title, "新增" and the one-click button while editable,
// or "暂无内容" when the kind has no assets (the board lays the kind's cards out in its own rows).
Column {
    id: section

    property string title: ""
    // "scene", "character" or "prop".
    property string kind: ""
    property int count: 0
    property string regenerateLabel: ""
    property bool canRegenerate: false
    property bool editable: true

    signal addRequested(string kind)
    signal regenerateRequested(string kind)

    spacing: 12

    Item {
        width: section.width
        height: Math.max(titleText.implicitHeight, 36)

        Row {
            id: titleRow
            anchors.left: parent.left
            anchors.right: buttons.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "inventory"
                color: "#C9A56A"
                size: 18
                width: 18
                height: 18
            }
            Text {
                id: titleText
                width: titleRow.width - 26
                anchors.verticalCenter: parent.verticalCenter
                text: section.title
                color: "#F4F0E6"
                font.pixelSize: 16
                font.weight: 800
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        Row {
            id: buttons
            visible: section.editable
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            AppButton {
                objectName: "workbench-assets-section-" + section.kind + "-add"
                label: "新增"
                iconName: "add"
                variant: "outline"
                size: "small"
                onClicked: section.addRequested(section.kind)
            }
            AppButton {
                objectName: "workbench-assets-section-" + section.kind + "-generate"
                label: section.regenerateLabel
                iconName: "auto_fix_high"
                variant: "secondary"
                size: "small"
                hasAction: section.canRegenerate
                onClicked: section.regenerateRequested(section.kind)
            }
        }
    }
    Text {
        objectName: "workbench-assets-section-" + section.kind + "-empty"
        visible: section.count <= 0
        text: "暂无内容"
        color: "#837C70"
        font.pixelSize: 13
    }
}
