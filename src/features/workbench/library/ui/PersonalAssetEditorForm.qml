import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Library
import Mozhou.Workbench.Widgets

// The editor's form pane: header, reference image, voice (characters), type (new assets), name, description and
// the footer's actions. Every control is disabled while saving.
Item {
    id: pane
    objectName: "asset-library-editor-form-pane"

    required property PersonalAssetEditorModel editor
    property bool scrolls: false

    implicitHeight: body.implicitHeight

    Flickable {
        id: scroller
        AppVerticalWheel { flickable: scroller }
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight
        interactive: pane.scrolls
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: body
            x: 24
            width: pane.width - 48
            topPadding: 24
            bottomPadding: 24
            spacing: 18

            Item {
                width: parent.width
                height: Math.max(header.implicitHeight, closeButton.height)
                Column {
                    id: header
                    width: parent.width - closeButton.width - 8
                    spacing: 6
                    Text {
                        objectName: "asset-library-editor-title"
                        width: parent.width
                        text: pane.editor.title
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "asset-library-editor-source"
                        text: pane.editor.sourceLine
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                    }
                }
                AppIconButton {
                    id: closeButton
                    objectName: "asset-library-editor-close"
                    anchors.right: parent.right
                    iconName: "close"
                    tooltip: "关闭"
                    onClicked: pane.editor.close()
                }
            }

            Row {
                spacing: 6
                Text {
                    text: "参考图"
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                }
                Text {
                    text: "可选"
                    color: Theme.textSubtle
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    anchors.baseline: parent.children[0].baseline
                }
            }

            Row {
                width: parent.width
                spacing: 12
                AppPressable {
                    id: tile
                    objectName: "asset-library-editor-image"
                    semanticLabel: "添加参考图"
                    width: 112
                    height: 104
                    radius: 8
                    hasAction: !pane.editor.saving
                    onClicked: pane.editor.pickImage()
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: Theme.inputFill
                        border.color: tile.effectiveHovered ? Theme.gold : Theme.border
                        clip: true
                        Image {
                            objectName: "asset-library-editor-image-picked"
                            anchors.fill: parent
                            anchors.margins: 1
                            visible: pane.editor.referenceTile === "picked"
                            source: pane.editor.pickedImageUrl
                            fillMode: Image.PreserveAspectCrop
                            sourceSize.width: 224
                        }
                        WorkbenchAssetImage {
                            objectName: "asset-library-editor-image-state"
                            anchors.fill: parent
                            anchors.margins: 1
                            visible: pane.editor.referenceTile === "state"
                            imageUrl: pane.editor.referenceImageUrl
                            thumbnailUrl: pane.editor.referenceImageUrl
                            useCase: "thumbnail"
                            fit: "cover"
                        }
                        Column {
                            objectName: "asset-library-editor-image-empty"
                            visible: pane.editor.referenceTile === "empty"
                            anchors.centerIn: parent
                            spacing: 6
                            AppIcon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: "upload"
                                size: 24
                                color: Theme.textMuted
                            }
                            Text {
                                text: "添加参考图"
                                color: Theme.textMuted
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                            }
                        }
                    }
                    AppFocusRing { anchors.fill: parent; shown: tile.visualFocus }
                }
                Column {
                    width: parent.width - tile.width - 12
                    spacing: 8
                    Text {
                        width: parent.width
                        text: pane.editor.referenceHint
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                    AppIconButton {
                        objectName: "asset-library-editor-reference-delete"
                        visible: pane.editor.showReferenceDelete
                        iconName: "delete_outline"
                        tooltip: "删除参考图"
                        hasAction: !pane.editor.saving
                        onClicked: pane.editor.deleteReference()
                    }
                }
            }

            AppButton {
                objectName: "asset-library-editor-voice"
                visible: pane.editor.showVoice
                label: "选择配音"
                iconName: "person_outline"
                variant: "secondary"
                size: "small"
                hasAction: false
            }

            Column {
                visible: pane.editor.showTypeMenu
                width: parent.width
                spacing: 8
                Text {
                    text: "资产类型"
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                }
                AppSelect {
                    objectName: pane.editor.categoryKey
                    width: parent.width
                    hasHandler: !pane.editor.saving
                    value: pane.editor.category
                    options: [{ value: 0, label: "人物" }, { value: 1, label: "场景" }, { value: 2, label: "道具" }]
                    onChosen: (value) => pane.editor.setCategory(value)
                }
            }

            Column {
                width: parent.width
                spacing: 8
                Text {
                    text: "资产名称"
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                }
                AppTextInput {
                    objectName: "asset-library-editor-name"
                    width: parent.width
                    initialText: pane.editor.name
                    hint: pane.editor.nameHint
                    maxLength: 50
                    readOnly: pane.editor.saving
                    onEdited: (text) => pane.editor.setName(text)
                    onSubmitted: pane.editor.save()
                }
            }

            Column {
                width: parent.width
                spacing: 8
                Text {
                    text: "描述"
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                }
                AppTextInput {
                    objectName: "asset-library-editor-description"
                    width: parent.width
                    initialText: pane.editor.description
                    hint: "请输入描述，说明画面内容、造型要求或需要避免的内容"
                    minLines: 5
                    maxLines: 8
                    maxLength: 300
                    readOnly: pane.editor.saving
                    onEdited: (text) => pane.editor.setDescription(text)
                }
            }

            Row {
                anchors.right: parent.right
                spacing: 8
                AppButton {
                    objectName: "asset-library-editor-delete"
                    visible: pane.editor.showDelete
                    label: "删除资产"
                    variant: "text"
                    hasAction: !pane.editor.saving
                    onClicked: pane.editor.requestDelete()
                }
                AppButton {
                    objectName: "asset-library-editor-cancel"
                    label: "取消"
                    variant: "secondary"
                    hasAction: !pane.editor.saving
                    onClicked: pane.editor.close()
                }
                AppButton {
                    objectName: "asset-library-editor-save"
                    label: pane.editor.saveLabel
                    iconName: "check"
                    variant: "primary"
                    loading: pane.editor.saving
                    onClicked: pane.editor.save()
                }
            }
        }
    }
}
