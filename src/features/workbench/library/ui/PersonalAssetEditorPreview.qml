import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Library
import Mozhou.Workbench.Widgets

// The editor's preview pane: the main view (the picked image, else the main image, else "主视图未生成"), the "主视图"
// badge and the action bar with the model menu, the reference upload and the generate button.
Item {
    id: pane
    objectName: "asset-library-editor-preview-pane"

    required property PersonalAssetEditorModel editor

    clip: true

    Image {
        objectName: "asset-library-editor-main-picked"
        anchors.fill: parent
        visible: pane.editor.mainView === "picked"
        source: pane.editor.pickedImageUrl
        fillMode: Image.PreserveAspectFit
        sourceSize.width: 1280
    }
    WorkbenchAssetImage {
        objectName: "asset-library-editor-main-image"
        anchors.fill: parent
        visible: pane.editor.mainView === "image"
        imageUrl: pane.editor.mainImageUrl
        thumbnailUrl: pane.editor.mainThumbnailUrl
        useCase: "preview"
        fit: "contain"
    }
    Column {
        objectName: "asset-library-editor-main-empty"
        visible: pane.editor.mainView === "empty"
        anchors.centerIn: parent
        spacing: 10
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "image_not_supported"
            size: 40
            color: Theme.textSubtle
        }
        Text {
            text: "主视图未生成"
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
    }

    AppBadge {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        label: "主视图"
        tone: "neutral"
    }

    Rectangle {
        objectName: "asset-library-editor-action-bar"
        x: 12
        y: 12
        width: actions.width + 16
        height: actions.height + 12
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.55)
        clip: true

        // Wraps onto a second line when the pane is too narrow for all three controls.
        Flow {
            id: actions
            x: 8
            y: 6
            readonly property real naturalWidth: (modelMenu.visible ? modelMenu.implicitWidth + spacing : 0)
                                                 + uploadButton.implicitWidth
                                                 + (generateButton.visible ? generateButton.implicitWidth + spacing : 0)
            width: Math.min(naturalWidth, pane.width - 88)
            spacing: 8

            AppPressable {
                id: modelMenu
                objectName: "asset-library-editor-model-dropdown"
                visible: pane.editor.showModelMenu
                hasAction: pane.editor.modelMenuEnabled
                semanticLabel: "图像模型"
                implicitWidth: modelRow.implicitWidth + 20
                implicitHeight: 32
                onClicked: menu.open()
                Rectangle {
                    anchors.fill: parent
                    radius: 6
                    color: modelMenu.effectiveHovered ? Theme.raisedSurface : "transparent"
                    border.color: Theme.border
                }
                Row {
                    id: modelRow
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: {
                            const entries = pane.editor.modelEntries
                            for (let i = 0; i < entries.length; ++i)
                                if (entries[i].modelId === pane.editor.modelValue)
                                    return entries[i].name
                            return ""
                        }
                        color: modelMenu.hasAction ? Theme.text : Theme.mutedText
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                    }
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "arrow_drop_down"
                        size: 18
                        color: Theme.textMuted
                    }
                }
                AppFocusRing { anchors.fill: parent; shown: modelMenu.visualFocus; controlRadius: 6 }

                T.Popup {
                    id: menu
                    y: modelMenu.height + 4
                    padding: 4
                    focus: true
                    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
                    background: Rectangle { color: Theme.raisedSurface; radius: 8; border.color: Theme.border }
                    contentItem: Column {
                        Repeater {
                            model: pane.editor.modelEntries
                            delegate: AppPressable {
                                id: entry
                                required property var modelData
                                objectName: modelData.key
                                semanticLabel: modelData.name
                                implicitWidth: Math.max(160, entryText.implicitWidth + 24)
                                implicitHeight: 34
                                onClicked: {
                                    menu.close()
                                    pane.editor.selectModel(modelData.modelId)
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 6
                                    color: entry.effectiveHovered || entry.visualFocus ? Theme.surface : "transparent"
                                }
                                Text {
                                    id: entryText
                                    anchors.verticalCenter: parent.verticalCenter
                                    x: 12
                                    text: entry.modelData.name
                                    color: entry.modelData.modelId === pane.editor.modelValue ? Theme.gold : Theme.text
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 13
                                }
                            }
                        }
                    }
                }
            }

            AppButton {
                id: uploadButton
                objectName: "asset-library-editor-preview-upload"
                label: "上传参考图"
                iconName: "upload"
                variant: "secondary"
                size: "small"
                hasAction: !pane.editor.saving
                onClicked: pane.editor.pickImage()
            }

            AppButton {
                id: generateButton
                objectName: "asset-library-editor-generate-image"
                visible: pane.editor.showGenerate
                label: pane.editor.generateLabel
                iconName: "auto_awesome"
                variant: "primary"
                size: "small"
                loading: pane.editor.generating
                hasAction: pane.editor.generateEnabled
                onClicked: pane.editor.generate()
            }
        }
    }
}
