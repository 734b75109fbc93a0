import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Storyboard

// Step 3: the desktop workspace from 600 px on, the narrow one below, and the dialogs the step's actions open.
// The view model decides everything; this file lays it out.
FocusScope {
    id: view

    property StoryboardStepViewModel viewModel: null

    objectName: "storyboard-step-view"

    // Neither workspace is made before the view is first laid out: at no width the narrow one would be made, its
    // pictures asked for, and replaced by the wide one once the layout gives the view its width. Once laid out it
    // stays so: a passing zero width must not drop the board with its place and focus.
    property bool laidOut: false

    onWidthChanged: {
        if (width > 0)
            laidOut = true
        if (viewModel && width > 0)
            viewModel.width = width
    }
    onViewModelChanged: if (viewModel && width > 0) viewModel.width = width

    Keys.onEscapePressed: (event) => { event.accepted = view.viewModel ? view.viewModel.closeTopDialog() : false }

    Loader {
        id: desktop
        objectName: "storyboard-desktop-loader"
        anchors.fill: parent
        anchors.margins: view.width >= 720 ? 24 : 12
        active: view.laidOut && view.viewModel && view.viewModel.wide
        focus: active
        sourceComponent: StoryboardDesktopWorkspace {
            viewModel: view.viewModel
        }
    }

    Loader {
        id: mobile
        objectName: "storyboard-mobile-loader"
        anchors.fill: parent
        active: view.laidOut && view.viewModel && !view.viewModel.wide
        focus: active
        sourceComponent: StoryboardMobileWorkspace {
            viewModel: view.viewModel
        }
    }

    Rectangle {
        objectName: "storyboard-data-failed"
        visible: view.viewModel && view.viewModel.dataFailed
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 8
        width: failedRow.implicitWidth + 24
        height: 36
        radius: 8
        color: Qt.rgba(Theme.statusWarning.r, Theme.statusWarning.g, Theme.statusWarning.b, 0.16)
        border.color: Theme.statusWarning
        Row {
            id: failedRow
            anchors.centerIn: parent
            spacing: 8
            Text { text: "分镜加载失败"; color: Theme.statusWarning; font.family: Theme.fontFamily; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
            AppButton { label: "重试"; variant: "text"; size: "small"; onClicked: view.viewModel.reloadData() }
        }
    }

    // The narrow settings sheet: 82 % of the height from the bottom, over a barrier.
    Item {
        id: sheetLayer
        anchors.fill: parent
        visible: view.viewModel && view.viewModel.settingsOpen
        z: 10
        onVisibleChanged: if (visible) sheetBody.forceActiveFocus()
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.6)
            TapHandler { onTapped: view.viewModel.closeSettings() }
        }
        FocusScope {
            id: sheetBody
            objectName: "storyboard-mobile-settings-sheet"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.height * 0.82
            Keys.onEscapePressed: view.viewModel.closeSettings()
            Rectangle {
                anchors.fill: parent
                anchors.bottomMargin: -16
                radius: 16
                color: "#1D1A16"
                border.color: "#3C372E"
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 8
                width: 40
                height: 4
                radius: 2
                color: "#4A443A"
            }
            Item {
                id: sheetHeader
                x: 16
                y: 20
                width: parent.width - 32
                height: 48
                Column {
                    Text { text: "分镜生成设置"; color: Theme.text; font.family: Theme.fontFamily; font.pixelSize: 17; font.bold: true }
                    Text { text: "修改只影响后续生成"; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: 12 }
                }
                AppIconButton {
                    objectName: "storyboard-mobile-settings-close"
                    anchors.right: parent.right
                    iconName: "close"
                    tooltip: "关闭"
                    onClicked: view.viewModel.closeSettings()
                }
            }
            Rectangle {
                id: divider
                anchors.top: sheetHeader.bottom
                anchors.topMargin: 8
                width: parent.width
                height: 1
                color: "#3C372E"
            }
            StoryboardMobileSettingsSheet {
                anchors.top: divider.bottom
                anchors.topMargin: 12
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 16
                model: view.viewModel ? view.viewModel.settings : null
            }
        }
    }

    Loader {
        active: view.viewModel && view.viewModel.confirmOpen
        sourceComponent: AppConfirmDialog {
            objectName: view.viewModel.confirmDestructive ? "storyboard-delete-confirm" : "storyboard-generate-confirm"
            title: view.viewModel.confirmTitle
            message: view.viewModel.confirmMessage
            confirmLabel: view.viewModel.confirmConfirmText
            destructive: view.viewModel.confirmDestructive
            Component.onCompleted: open()
            onAnswered: (confirmed) => view.viewModel.answerConfirm(confirmed)
        }
    }

    Loader {
        active: !!view.viewModel && (view.viewModel.detailOpen || view.viewModel.detailLoading)
        sourceComponent: StoryboardDetailDialog {
            viewModel: view.viewModel
            Component.onCompleted: open()
        }
    }

    Loader {
        active: view.viewModel && view.viewModel.voiceEditor !== null
        sourceComponent: VoiceSubtitleEditor {
            objectName: "storyboard-voice-dialog"
            editor: view.viewModel.voiceEditor
            Component.onCompleted: open()
        }
    }
}
