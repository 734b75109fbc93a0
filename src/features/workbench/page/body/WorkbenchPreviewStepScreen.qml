import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Preview
import Mozhou.Workbench

// Step 4 until its page is built: the step's name, and an action bar (56 high, bottom border) holding "导出视频",
// which opens the export dialog, and "下载", which opens "按集下载".
Rectangle {
    id: screen
    objectName: "workbench-preview-step"

    required property WorkbenchPage page
    required property EpisodeDownloadDialogModel downloads
    required property ExportDialogModel exporter
    property bool active: false

    color: Theme.ink

    Item {
        id: bar
        objectName: "workbench-preview-action-bar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.border
        }
        AppButton {
            objectName: "workbench-export-video"
            anchors.right: downloadButton.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            label: "导出视频"
            iconName: "movie"
            variant: "primary"
            size: "medium"
            onClicked: exportDialog.open()
        }
        AppButton {
            id: downloadButton
            objectName: "workbench-download-export"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            label: "下载"
            iconName: "download"
            variant: "outline"
            size: "medium"
            onClicked: downloadDialog.open()
        }
    }

    Text {
        anchors.centerIn: parent
        text: screen.page.stepTitle(4)
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 16
    }

    ExportDialog {
        id: exportDialog
        parent: T.Overlay.overlay
        model: screen.exporter
    }

    EpisodeDownloadDialog {
        id: downloadDialog
        parent: T.Overlay.overlay
        model: screen.downloads
    }
}
