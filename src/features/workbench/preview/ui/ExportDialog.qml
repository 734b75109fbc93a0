import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Preview

// "导出视频": which episodes to merge, the price of exactly that choice, and "确认导出". The dialog closes as soon as
// the export has started (its progress and result are the page's). Enter confirms when it can, Escape closes; below
// 600 wide it fills the window with the compact body.
AppDialog {
    id: dialog

    required property ExportDialogModel model

    objectName: "workbench-export-dialog"
    title: "导出视频"
    fullScreenWhenCompact: true
    defaultButton: confirmButton
    // The quote is asked for as the dialog starts to show, not once its opening animation is over.
    onAboutToShow: dialog.model.open()
    onClosed: dialog.model.close()

    Connections {
        target: dialog.model
        function onCloseRequested() { dialog.close() }
    }

    // The desktop body: the select-all row, one row per episode, the notice and the quote line.
    Column {
        objectName: "export-desktop-body"
        visible: !dialog.compact
        width: Math.max(0, Math.min(540, dialog.maxFrameWidth - 2 * dialog.bodyPadding))
        spacing: 4

        ExportEpisodeRow {
            objectName: "workbench-export-select-all"
            width: parent.width
            label: dialog.model.selectAllLabel
            selected: dialog.model.allSelected
            rowEnabled: dialog.model.optionCount > 0 && !dialog.model.submitting
            onChanged: dialog.model.toggleAll()
            onSubmitted: dialog.model.confirm()
        }

        Text {
            objectName: "workbench-export-empty"
            visible: dialog.model.optionCount === 0
            width: parent.width
            height: 48
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "暂无可导出的剧集"
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }

        Repeater {
            model: dialog.compact ? null : dialog.model.rows
            delegate: ExportEpisodeRow {
                required property var model
                objectName: model.key
                width: parent ? parent.width : 0
                label: model.label
                selected: model.selected
                rowEnabled: !dialog.model.submitting
                onChanged: (value) => dialog.model.toggleEpisode(model.episodeNo, value)
                onSubmitted: dialog.model.confirm()
            }
        }

        Item { width: 1; height: 8 }
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        Item { width: 1; height: 8 }

        // The notice, then the quote line 12 below it.
        Column {
            width: parent.width
            spacing: 12
            ExportConfirmationNotice {
                width: parent.width
            }
            Text {
                objectName: "workbench-export-missing-video"
                visible: dialog.model.missingVideoLine !== ""
                width: parent.width
                text: dialog.model.missingVideoLine
                color: Theme.statusWarning
                font.family: Theme.fontFamily
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "workbench-export-no-shots"
                visible: dialog.model.noShotsLine !== ""
                width: parent.width
                text: dialog.model.noShotsLine
                color: Theme.statusWarning
                font.family: Theme.fontFamily
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "workbench-export-quote"
                width: parent.width
                text: dialog.model.quoteLine
                color: dialog.model.quoteFailed ? Theme.statusWarning : Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
    }

    // The compact body: a heading, check boxes, the notice and the quote line in bold.
    Column {
        objectName: "export-mobile-full-screen"
        visible: dialog.compact
        width: Math.max(0, dialog.maxFrameWidth - 2 * dialog.bodyPadding)
        spacing: 8

        Text {
            text: "选择导出剧集"
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.bold: true
        }
        AppCheckBox {
            objectName: "workbench-export-select-all-compact"
            width: parent.width
            label: dialog.model.selectAllLabel
            checked: dialog.model.allSelected
            enabled: dialog.model.optionCount > 0 && !dialog.model.submitting
            // The toggle gives the model the choice and the box follows the model again.
            onToggled: {
                dialog.model.setAllSelected(checked);
                checked = Qt.binding(() => dialog.model.allSelected);
            }
            // Enter confirms the dialog; Space ticks.
            function toggleFromKeyboard() { dialog.model.confirm() }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        Text {
            visible: dialog.model.optionCount === 0
            text: "暂无可导出的剧集"
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }
        Repeater {
            model: dialog.compact ? dialog.model.rows : null
            delegate: AppCheckBox {
                required property var model
                objectName: model.key
                width: parent ? parent.width : 0
                label: model.label
                checked: model.selected
                enabled: !dialog.model.submitting
                onToggled: {
                    dialog.model.toggleEpisode(model.episodeNo, checked);
                    checked = Qt.binding(() => model.selected);
                }
                function toggleFromKeyboard() { dialog.model.confirm() }
            }
        }
        // The notice and the quote line, each 14 below what comes before.
        Column {
            width: parent.width
            topPadding: 6
            spacing: 14
            ExportConfirmationNotice {
                width: parent.width
                compact: true
            }
            Text {
                objectName: "workbench-export-missing-video-compact"
                visible: dialog.model.missingVideoLine !== ""
                width: parent.width
                text: dialog.model.missingVideoLine
                color: Theme.statusWarning
                font.family: Theme.fontFamily
                font.pixelSize: 14
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "workbench-export-no-shots-compact"
                visible: dialog.model.noShotsLine !== ""
                width: parent.width
                text: dialog.model.noShotsLine
                color: Theme.statusWarning
                font.family: Theme.fontFamily
                font.pixelSize: 14
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "workbench-export-quote-compact"
                width: parent.width
                text: dialog.model.quoteLine
                color: dialog.model.quoteFailed ? Theme.statusWarning : Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.bold: true
                wrapMode: Text.Wrap
            }
        }
    }

    actions: [
        AppButton {
            objectName: "workbench-export-cancel"
            label: "取消"
            variant: "text"
            size: "medium"
            onClicked: dialog.close()
        },
        AppButton {
            id: confirmButton
            objectName: "workbench-export-confirm"
            label: dialog.model.confirmLabel
            iconName: dialog.compact ? "download" : ""
            variant: "primary"
            size: "medium"
            loading: dialog.model.submitting
            hasAction: dialog.model.canConfirm
            onClicked: dialog.model.confirm()
        }
    ]
}
