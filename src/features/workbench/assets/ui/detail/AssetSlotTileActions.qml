import QtQuick
import Mozhou.Design

// The small action bar of a slot tile: select, regenerate, upload, download, and cancel while queued.
Rectangle {
    id: bar

    property int grid: 1
    property bool keyed: true
    property bool selectEnabled: false
    property bool selectHighlighted: false
    property bool regenerateEnabled: false
    property string regenerateTooltip: ""
    property bool uploadEnabled: false
    property bool downloadEnabled: false
    property bool cancelShown: false

    signal selectPressed()
    signal regeneratePressed()
    signal uploadPressed()
    signal downloadPressed()
    signal cancelPressed()

    implicitWidth: actions.implicitWidth + 8
    implicitHeight: 32
    radius: 8
    color: Qt.rgba(0.05, 0.05, 0.04, 0.72)
    border.width: 1
    border.color: Theme.border

    Row {
        id: actions

        anchors.centerIn: parent
        spacing: 2

        AppIconButton {
            objectName: bar.keyed ? "asset-grid-select-" + bar.grid : ""
            iconName: "check"
            tooltip: "选中"
            size: 26
            iconSize: 14
            hasAction: bar.selectEnabled
            color: bar.selectHighlighted ? Theme.goldLight : Theme.textMuted
            onClicked: bar.selectPressed()
        }
        AppIconButton {
            objectName: bar.keyed ? "asset-grid-regenerate-" + bar.grid : ""
            iconName: "refresh"
            tooltip: bar.regenerateTooltip
            size: 26
            iconSize: 14
            hasAction: bar.regenerateEnabled
            color: Theme.textMuted
            onClicked: bar.regeneratePressed()
        }
        AppIconButton {
            objectName: bar.keyed ? "asset-grid-upload-" + bar.grid : ""
            iconName: "upload"
            tooltip: "上传"
            size: 26
            iconSize: 14
            hasAction: bar.uploadEnabled
            color: Theme.textMuted
            onClicked: bar.uploadPressed()
        }
        AppIconButton {
            objectName: bar.keyed ? "asset-grid-download-" + bar.grid : ""
            iconName: "download"
            tooltip: "下载"
            size: 26
            iconSize: 14
            hasAction: bar.downloadEnabled
            color: Theme.textMuted
            onClicked: bar.downloadPressed()
        }
        AppIconButton {
            objectName: bar.keyed ? "asset-grid-cancel-queued-" + bar.grid : ""
            visible: bar.cancelShown
            iconName: "close"
            tooltip: "取消排队"
            size: 26
            iconSize: 14
            color: Theme.textMuted
            onClicked: bar.cancelPressed()
        }
    }
}
