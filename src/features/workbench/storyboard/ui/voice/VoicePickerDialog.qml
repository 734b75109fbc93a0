import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Storyboard

// "音色选择" over a 64 % black scrim: the filter headings, the voice grid (3 columns from 600 px, else 1), the
// empty text, and 取消 / 确定. Arrows move the highlight through the grid; Space plays the highlighted sample.
WorkbenchPickerDialog {
    id: dialog

    property VoicePickerModel picker: null

    objectName: "voice-picker-dialog"
    title: "音色选择"
    bodyMode: "flexible"
    desktopWidth: 802
    desktopHeight: 626
    compactBreakpoint: 600
    barrierOpacity: 0.64
    onClosed: if (picker) picker.cancel()

    Binding {
        target: dialog.picker
        property: "width"
        value: dialog.frame.maxWidth
        when: dialog.picker !== null
    }

    body: Component {
        FocusScope {
            id: body
            focus: true
            // The arrows reach the grid from the start, whatever the frame focused.
            Component.onCompleted: body.forceActiveFocus()
            implicitHeight: dialog.picker && dialog.picker.empty ? 240
                            : filters.height + 10 + grid.implicitHeight + 40
            Keys.onLeftPressed: dialog.picker.moveSelection(-1, 0)
            Keys.onRightPressed: dialog.picker.moveSelection(1, 0)
            Keys.onUpPressed: dialog.picker.moveSelection(0, -1)
            Keys.onDownPressed: dialog.picker.moveSelection(0, 1)
            Keys.onSpacePressed: (event) => {
                dialog.picker.toggleSample(dialog.picker.selectedId)
                event.accepted = true
            }

            Row {
                id: filters
                x: 20
                y: 20
                spacing: 8
                VoiceFilterLabel { label: "性别" }
                VoiceFilterLabel { label: "年龄" }
            }

            Text {
                objectName: "voice-picker-empty"
                visible: dialog.picker ? dialog.picker.empty : false
                anchors.horizontalCenter: parent.horizontalCenter
                y: filters.y + filters.height + 10 + 60
                text: "暂无可用音色"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }

            Grid {
                id: grid
                objectName: "voice-picker-grid"
                readonly property int cols: dialog.picker ? dialog.picker.columns : 3
                readonly property real cellWidth: (width - (cols - 1) * columnSpacing) / cols
                x: 20
                y: filters.y + filters.height + 10
                width: parent.width - 40
                columns: cols
                rowSpacing: 10
                columnSpacing: 8
                Repeater {
                    model: dialog.picker ? dialog.picker.voices : null
                    delegate: VoiceOptionTile {
                        required property string voiceId
                        required property string name
                        required property string label
                        required property string avatarUrl
                        required property bool selected
                        required property bool playing
                        required property string accessibleName
                        objectName: "voice-option-" + voiceId
                        width: grid.cellWidth
                        height: 76
                        voiceName: name
                        voiceLabel: label
                        avatar: avatarUrl
                        isSelected: selected
                        isPlaying: playing
                        pulse: dialog.picker ? dialog.picker.pulse : 0
                        semanticLabel: accessibleName
                        onTapped: {
                            body.forceActiveFocus()
                            dialog.picker.select(voiceId)
                        }
                        onSampleTapped: {
                            body.forceActiveFocus()
                            dialog.picker.toggleSample(voiceId)
                        }
                    }
                }
            }
        }
    }

    footerContent: Component {
        WorkbenchPickerDialogFooter {
            confirmEnabled: dialog.picker ? dialog.picker.canConfirm : false
            onCancelled: dialog.picker.cancel()
            onConfirmed: dialog.picker.confirm()
        }
    }
}
