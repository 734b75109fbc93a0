import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Assets

// The wide detail's left column: name, reference image, voice, description, image model, and "生图" at its foot.
Item {
    id: column

    required property AssetDetailPanel panel
    readonly property Item generateButton: generate

    Flickable {
        id: scroll
        AppVerticalWheel { flickable: scroll }

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: generate.top
        anchors.margins: 16
        contentHeight: height
        clip: true
        interactive: false

        AppTextField {
            id: name

            objectName: "asset-detail-title-name-input"
            // Enter in the name ends the line, nothing more: it neither starts the paid "生图" nor closes the dialog.
            Keys.onReturnPressed: (event) => event.accepted = true
            Keys.onEnterPressed: (event) => event.accepted = true
            width: parent.width
            controller: column.panel.nameInput
            hint: column.panel.nameHint
            maxLength: 80
            counterText: ""
            variant: "embedded"
            size: "medium"
            textSize: 27
            textWeight: 900
        }

        AppPressable {
            id: reference

            objectName: "asset-detail-reference"
            y: name.y + name.height + 22
            width: 112
            height: 104
            radius: 12
            semanticLabel: column.panel.referenceCaption
            hasAction: column.panel.canPickReference
            onClicked: column.panel.pickReferenceImage()

            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Theme.alpha(Theme.text, 0.05)
                border.width: 1
                border.color: Theme.border
            }
            Rectangle {
                anchors.fill: parent
                anchors.margins: 2
                radius: 10
                clip: true
                color: "transparent"
                visible: column.panel.referenceImageUrl.trim().length > 0

                WorkbenchAssetImage {
                    objectName: "asset-reference-preview-" + column.panel.referenceImageUrl
                    anchors.fill: parent
                    imageUrl: column.panel.referenceImageUrl
                    fit: "cover"
                }
            }
            Column {
                anchors.centerIn: parent
                spacing: 6
                visible: column.panel.referenceImageUrl.trim().length === 0

                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "add"
                    size: 28
                    width: 28
                    height: 28
                    color: Theme.textMuted
                }
                Text {
                    objectName: "asset-detail-reference-caption"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, reference.width - 12)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: column.panel.canPickReference ? "添加参考图" : column.panel.referenceCaption
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: 800
                }
            }
        }

        Text {
            id: uploadError

            objectName: "asset-detail-upload-error-text"
            y: reference.y + reference.height + 6
            width: parent.width
            visible: column.panel.uploadError.length > 0
            text: column.panel.uploadError
            wrapMode: Text.Wrap
            color: Theme.statusError
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: 600
        }

        AssetDetailVoiceChip {
            id: voice

            objectName: "asset-detail-voice-chip"
            visible: column.panel.canPickVoice
            y: (uploadError.visible ? uploadError.y + uploadError.height : reference.y + reference.height) + 14
            voiceName: column.panel.voiceName
            avatarUrl: column.panel.voiceAvatarUrl
            onClicked: column.panel.pickVoice()
        }

        AppInput {
            id: description

            objectName: "asset-detail-prompt-input"
            readonly property real topEdge: voice.visible ? voice.y + voice.height + 8
                                                      : (uploadError.visible ? uploadError.y + uploadError.height
                                                                             : reference.y + reference.height) + 14
            y: topEdge
            width: parent.width
            height: Math.max(120, model.y - topEdge - (counter.visible ? counter.height + 4 : 0) - 8)
            controller: column.panel.descriptionInput
            hint: "补充素材设定、镜头要求、画面排除项..."
            maxLength: column.panel.descriptionInputLimit
            counterText: ""
            variant: "embedded"
            size: "medium"
            textSize: 15
            textLineHeight: 1.58
            expands: true
        }

        Text {
            id: counter

            objectName: "asset-detail-description-counter"
            visible: column.panel.descriptionCounter.length > 0
            anchors.right: parent.right
            y: description.y + description.height + 4
            text: column.panel.descriptionCounter
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }

        AppPressable {
            id: model

            objectName: "asset-detail-image-model"
            y: scroll.height - height
            width: modelRow.implicitWidth + 16
            height: 30
            semanticLabel: "选择生图模型"
            onClicked: column.panel.pickImageModel()

            Row {
                id: modelRow

                x: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                AppIcon { name: "tune"; size: 14; width: 14; height: 14; color: Theme.textMuted; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "生图模型"
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.weight: 700
                }
                AppIcon { name: "keyboard_arrow_down"; size: 14; width: 14; height: 14; color: Theme.textMuted; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }

    AppButton {
        id: generate

        objectName: "asset-detail-generate"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        label: column.panel.generateLabel
        hasAction: column.panel.generateEnabled
        onClicked: column.panel.generate()
    }
}
