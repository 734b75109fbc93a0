import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets

// The narrow editor panel: name, reference image row, upload error, voice row and description.
Column {
    id: editor

    required property AssetDetailPanel panel

    objectName: "asset-detail-mobile-editor-panel"
    topPadding: 16
    spacing: 0

    AssetDetailSectionHeader { width: parent.width; title: "素材名称" }
    Item { width: 1; height: 8 }
    AppTextField {
        objectName: "asset-detail-title-name-input"
        // Enter in the name ends the line, nothing more: it neither starts the paid "生图" nor closes the dialog.
        Keys.onReturnPressed: (event) => event.accepted = true
        Keys.onEnterPressed: (event) => event.accepted = true
        width: parent.width
        height: 48
        controller: editor.panel.nameInput
        hint: "请输入素材名称"
        maxLength: 80
        counterText: ""
        variant: "embedded"
        size: "medium"
    }
    Item { width: 1; height: 16 }
    AssetDetailPressRow {
        objectName: "asset-detail-mobile-reference"
        width: parent.width
        height: 70
        imageUrl: editor.panel.referenceImageUrl
        iconName: "add_photo"
        caption: editor.panel.referenceCaption
        semanticLabel: editor.panel.referenceCaption
        hasAction: editor.panel.canPickReference
        onClicked: editor.panel.pickReferenceImage()
    }
    Text {
        objectName: "asset-detail-upload-error-text"
        width: parent.width
        visible: editor.panel.uploadError.length > 0
        text: editor.panel.uploadError
        wrapMode: Text.Wrap
        color: Theme.statusError
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: 600
    }
    AssetDetailPressRow {
        objectName: "asset-detail-mobile-voice"
        visible: editor.panel.canPickVoice
        width: parent.width
        height: 62
        box: 36
        imageUrl: editor.panel.voiceAvatarUrl
        iconName: "record_voice"
        caption: editor.panel.voiceName.trim().length > 0 ? editor.panel.voiceName : "选择角色配音"
        semanticLabel: "选择素材配音"
        onClicked: editor.panel.pickVoice()
    }
    Item { width: 1; height: 16 }
    AssetDetailSectionHeader { width: parent.width; title: "素材描述"; trailing: editor.panel.descriptionCounter }
    Item { width: 1; height: 8 }
    AppInput {
        objectName: "asset-detail-prompt-input"
        width: parent.width
        height: 146
        controller: editor.panel.descriptionInput
        hint: "补充素材设定、镜头要求、画面排除项..."
        maxLength: editor.panel.descriptionInputLimit
        counterText: ""
        expands: true
    }
}
