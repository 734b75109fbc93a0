import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Preview

// "按集下载": the copy's episodes with whether each can be downloaded, every downloadable one ticked at first, and
// "下载所选" for the ticked ones. While a download runs it shows the episode it is on with its bytes and "取消下载"
// (Escape too); closing is only offered while idle. Full screen below 600 wide.
AppDialog {
    id: dialog

    required property EpisodeDownloadDialogModel model

    objectName: "workbench-download-dialog"
    title: "按集下载"
    fullScreenWhenCompact: true
    defaultButton: downloadButton
    closePolicy: dialog.model.downloading ? T.Popup.NoAutoClose : T.Popup.CloseOnEscape
    // The list is asked for as the dialog starts to show, not once its opening animation is over.
    onAboutToShow: dialog.model.open()
    onClosed: dialog.model.close()

    // While a download runs, Escape cancels it instead of closing.
    Shortcut {
        sequence: "Escape"
        enabled: dialog.opened && dialog.model.downloading
        onActivated: dialog.model.cancelDownload()
    }

    Column {
        // As wide as the frame allows (560 at most, the whole width on a narrow window).
        width: Math.max(0, Math.min(560, dialog.maxFrameWidth - 2 * dialog.bodyPadding))
        spacing: 12

        Item {
            width: parent.width
            height: 180
            visible: dialog.model.listState === "loading"
            AppLoadingIndicator {
                objectName: "workbench-download-loading"
                anchors.centerIn: parent
                label: "正在加载可下载分集"
                size: 32
            }
        }

        Item {
            width: parent.width
            height: 160
            visible: dialog.model.listState === "failed"
            AppErrorState {
                objectName: "workbench-download-error"
                anchors.centerIn: parent
                message: "可下载分集加载失败"
            }
        }

        Item {
            width: parent.width
            height: 120
            visible: dialog.model.listState === "ready" && dialog.model.rowCount === 0
            AppEmptyState {
                objectName: "workbench-download-empty"
                anchors.centerIn: parent
                title: "暂无分集下载记录"
                iconName: "inbox"
            }
        }

        ListView {
            id: list
            objectName: "workbench-download-list"
            AppVerticalWheel { flickable: list }
            width: parent.width
            // At least one row height per row, so that the rows are made before their heights are known.
            height: Math.min(Math.max(contentHeight, count * 55), 420)
            visible: dialog.model.listState === "ready" && dialog.model.rowCount > 0
            clip: true
            interactive: contentHeight > height
            model: dialog.model.rows
            keyNavigationEnabled: false
            activeFocusOnTab: false
            delegate: Column {
                id: delegateRoot
                required property var model
                required property int index
                width: list.width
                EpisodeDownloadRow {
                    objectName: delegateRoot.model.key
                    width: parent.width
                    entry: delegateRoot.model
                    selected: delegateRoot.model.ticked
                    rowEnabled: delegateRoot.model.enabled
                    onChanged: dialog.model.toggle(delegateRoot.model.episodeId)
                    onSubmitted: dialog.model.downloadSelected()
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    visible: index < list.count - 1
                    color: Theme.border
                }
            }
        }

        Text {
            objectName: "workbench-download-count"
            visible: dialog.model.listState === "ready"
            text: "已选择 " + dialog.model.selectedCount + " 集"
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }

        Column {
            objectName: "workbench-download-progress"
            width: parent.width
            spacing: 6
            visible: dialog.model.downloading
            Text {
                objectName: "workbench-download-progress-text"
                text: dialog.model.progressText
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
            Rectangle {
                id: track
                objectName: "workbench-download-progress-bar"
                readonly property bool indeterminate: dialog.model.progress < 0
                readonly property real value: Math.max(0, dialog.model.progress)
                width: parent.width
                height: 4
                radius: 2
                color: Theme.border
                clip: true
                Rectangle {
                    objectName: "workbench-download-progress-fill"
                    visible: !track.indeterminate
                    height: parent.height
                    radius: 2
                    color: Theme.primary
                    width: track.width * track.value
                }
                // Without a length: a segment that keeps moving.
                Rectangle {
                    visible: track.indeterminate
                    height: parent.height
                    radius: 2
                    color: Theme.primary
                    width: track.width / 3
                    NumberAnimation on x {
                        running: track.indeterminate && track.visible
                        from: -track.width / 3
                        to: track.width
                        duration: 1200
                        loops: Animation.Infinite
                    }
                }
            }
        }
    }

    actions: [
        AppButton {
            objectName: "workbench-download-close"
            label: dialog.model.downloading ? "取消下载" : "关闭"
            variant: "text"
            size: "medium"
            onClicked: dialog.model.downloading ? dialog.model.cancelDownload() : dialog.closeWith(false)
        },
        AppButton {
            id: downloadButton
            objectName: "workbench-download-confirm"
            label: dialog.model.downloading ? "下载中…" : "下载所选"
            iconName: "download"
            variant: "primary"
            size: "medium"
            loading: dialog.model.downloading
            hasAction: dialog.model.canDownload
            onClicked: dialog.model.downloadSelected()
        }
    ]
}
