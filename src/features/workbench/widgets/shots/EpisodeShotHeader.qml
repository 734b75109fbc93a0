import QtQuick
import Mozhou.Design

// One episode's header: title, subtitle, the amber warning while every shot is selected, and (unless read-only)
// "批量删除分镜" / "添加分镜", or in selection "取消" / "删除已选（N）".
Rectangle {
    id: header

    property string episodeId: ""
    property string title: ""
    property string subtitle: ""
    property bool readOnly: false
    property bool inSelection: false
    property bool canEnterSelection: false
    property bool canLeaveSelection: false
    property bool canDeleteSelected: false
    property string deleteSelectedLabel: ""
    property bool showWarning: false
    property bool canAdd: false
    property bool batchDeleting: false
    // Below this width the buttons go under the texts.
    property bool narrow: width < 560

    signal enterSelection()
    signal leaveSelection()
    signal deleteSelected()
    signal addShot()

    implicitHeight: layout.implicitHeight + 24
    radius: 10
    color: "#1C1A17"
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.08)

    Grid {
        id: layout
        x: 14
        y: 12
        width: parent.width - 28
        columns: header.narrow ? 1 : 2
        rowSpacing: 10
        columnSpacing: 12

        Column {
            width: header.narrow ? layout.width : layout.width - buttons.width - layout.columnSpacing
            spacing: 4
            Text {
                width: parent.width
                text: header.title
                textFormat: Text.PlainText
                color: "#F4F0E6"
                font.pixelSize: 15
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            Text {
                width: parent.width
                text: header.subtitle
                textFormat: Text.PlainText
                color: Theme.textMuted
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "workbench-storyboard-episode-" + header.episodeId + "-warning"
                visible: header.showWarning
                text: "每集至少保留一个分镜"
                color: "#F2B544"
                font.pixelSize: 12
            }
        }
        Row {
            id: buttons
            visible: !header.readOnly
            spacing: 8
            AppButton {
                visible: !header.inSelection
                objectName: "workbench-storyboard-episode-" + header.episodeId + "-delete-batch"
                label: "批量删除分镜"
                iconName: "delete_outline"
                variant: "outline"
                size: "small"
                hasAction: header.canEnterSelection
                onClicked: header.enterSelection()
            }
            AppButton {
                visible: !header.inSelection
                objectName: "workbench-storyboard-episode-" + header.episodeId + "-add"
                label: "添加分镜"
                iconName: "add"
                variant: "secondary"
                size: "small"
                hasAction: header.canAdd
                onClicked: header.addShot()
            }
            AppButton {
                visible: header.inSelection
                objectName: "workbench-storyboard-episode-" + header.episodeId + "-cancel-batch"
                label: "取消"
                variant: "outline"
                size: "small"
                hasAction: header.canLeaveSelection
                onClicked: header.leaveSelection()
            }
            AppButton {
                visible: header.inSelection
                objectName: "workbench-storyboard-episode-" + header.episodeId + "-delete-selected"
                label: header.deleteSelectedLabel
                iconName: "delete_outline"
                variant: "danger"
                size: "small"
                hasAction: header.canDeleteSelected
                loading: header.batchDeleting
                onClicked: header.deleteSelected()
            }
        }
    }
}
