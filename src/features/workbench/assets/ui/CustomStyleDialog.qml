import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Assets
import Mozhou.Workbench.Widgets

// "新建风格": the quota or reference notice, the name (6 characters) and prompt (1000), the reference image area and
// the create button with the reference generation's price. The model decides what is enabled and what a press does.
AppDialog {
    id: dialog

    property CustomStyleFormModel model: null

    objectName: "custom-style-dialog"
    title: "新建风格"
    defaultButton: createButton
    closePolicy: model && model.submitting ? T.Popup.NoAutoClose : T.Popup.CloseOnEscape

    onClosed: if (model) model.close()

    Connections {
        target: dialog.model
        function onCloseRequested() { dialog.close(); }
    }

    Column {
        width: 460
        spacing: 14

        Text {
            objectName: "custom-style-notice"
            visible: text.length > 0
            width: parent.width
            text: dialog.model ? dialog.model.notice : ""
            color: dialog.model && dialog.model.noticeTone === "warning" ? "#FF9800" : "#B9B1A3"
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        AppTextField {
            objectName: "custom-style-name"
            width: parent.width
            controller: dialog.model ? dialog.model.nameInput : null
            label: "风格名称"
            hint: "请输入风格名称"
            helper: "最长 6 个字符"
            maxLength: 6
        }
        AppInput {
            objectName: "custom-style-prompt"
            width: parent.width
            controller: dialog.model ? dialog.model.promptInput : null
            label: "风格提示词"
            hint: "描述你想要的画面风格"
            helper: "作为 AI 生图 Prompt 的一部分"
            maxLength: 1000
            minLines: 4
            maxLines: 5
        }
        AppPressable {
            id: reference
            objectName: "custom-style-reference"
            readonly property bool hasImage: dialog.model !== null && dialog.model.referenceImageUrl.length > 0
            width: parent.width
            height: 108
            radius: 10
            hasAction: dialog.model !== null && dialog.model.canPick
            semanticLabel: dialog.model && dialog.model.referenceUnavailable.length > 0
                           ? dialog.model.referenceUnavailable : hasImage ? "更换风格参考图" : "上传风格参考图"
            onClicked: dialog.model.pickReference(dialog)

            DashedRoundedBorderPainter {
                width: reference.width
                height: reference.height
                color: Qt.rgba(0.79, 0.65, 0.42, 0.6)
                radius: 10
            }
            Column {
                visible: !reference.hasImage
                anchors.centerIn: parent
                width: reference.width
                spacing: 4
                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "upload"
                    color: "#C9A56A"
                    size: 24
                    width: 24
                    height: 24
                }
                Text {
                    objectName: "custom-style-reference-label"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: dialog.model && dialog.model.uploading ? "上传中..." : "上传风格参考图"
                    color: "#F4F0E6"
                    font.pixelSize: 13
                }
                // The formats, or why the area is off.
                Text {
                    objectName: "custom-style-reference-hint"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: dialog.model && dialog.model.referenceUnavailable.length > 0
                          ? dialog.model.referenceUnavailable : "支持 jpg / png / webp，≤5MB"
                    color: "#837C70"
                    font.pixelSize: 11
                }
            }
            Item {
                visible: reference.hasImage
                width: reference.width
                height: reference.height
                clip: true
                AppImage {
                    objectName: "style-reference-preview-" + (dialog.model ? dialog.model.referenceImageUrl : "")
                    anchors.fill: parent
                    url: dialog.model ? dialog.model.referenceImageUrl : ""
                    fit: "cover"
                    decodeWidth: Math.ceil(width * pixelRatio)
                    decodeHeight: Math.ceil(height * pixelRatio)
                    fallback: Component {
                        Text {
                            text: "参考图已上传"
                            color: "#B9B1A3"
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 26
                    color: Qt.rgba(0, 0, 0, 0.6)
                    Text {
                        anchors.centerIn: parent
                        text: "参考图已上传"
                        color: "#F4F0E6"
                        font.pixelSize: 12
                    }
                }
            }
        }
    }

    actions: [
        AppButton {
            objectName: "custom-style-cancel"
            label: "取消"
            variant: "secondary"
            size: "medium"
            hasAction: dialog.model !== null && !dialog.model.submitting
            onClicked: dialog.model.close()
        },
        CreateStyleButton {
            id: createButton
            creating: dialog.model !== null && dialog.model.submitting
            allowed: dialog.model !== null && dialog.model.canSubmit
            cost: dialog.model ? dialog.model.cost : -1
            onClicked: dialog.model.submit()
        }
    ]
}
