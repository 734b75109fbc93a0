import QtQuick
import Mozhou.Design

// "添加分镜": one whole-number field "推荐时长（秒）" (5 at first). "添加" closes only when the section takes the
// number; "取消" and Escape close without one.
AppDialog {
    id: dialog

    // function(text) -> bool: true when the number was taken.
    property var submit: null

    objectName: "workbench-storyboard-add-shot-dialog"
    title: "添加分镜"
    defaultButton: addButton

    AppTextField {
        id: field
        objectName: "workbench-storyboard-add-shot-duration"
        width: 280
        label: "推荐时长（秒）"
        initialText: "5"
        inputMethodHints: Qt.ImhDigitsOnly
        inputValidator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
    }

    actions: [
        AppButton {
            objectName: "workbench-storyboard-add-shot-cancel"
            label: "取消"
            variant: "text"
            size: "medium"
            onClicked: dialog.closeWith(false)
        },
        AppButton {
            id: addButton
            objectName: "workbench-storyboard-add-shot-confirm"
            label: "添加"
            variant: "primary"
            size: "medium"
            onClicked: if (dialog.submit && dialog.submit(field.text)) dialog.closeWith(true)
        }
    ]
}
