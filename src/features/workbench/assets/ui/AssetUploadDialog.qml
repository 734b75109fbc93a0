import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Assets
import Mozhou.Workbench.Widgets

// The add-asset dialog of one kind over a black 82 % barrier: narrow below 840 wide, wide from 840. Its form model
// holds the quote, the submit label and the error; the dialog closes as soon as the creation has started.
WorkbenchPickerDialog {
    id: dialog

    property AssetUploadFormModel form: null
    readonly property bool narrow: (overlayItem ? overlayItem.width : 0) < 840
    readonly property string kindLabel: form ? form.kindLabel : ""

    objectName: "asset-upload-dialog-frame"
    title: form ? form.headerTitle : ""
    bodyMode: "expanded"
    desktopWidth: 1400
    desktopHeight: 1000
    compactBreakpoint: 840
    showHeader: false
    // The narrow layout scrolls its own list between its header and footer.
    scrollBodyWhenCompact: false
    compactInsetHorizontal: 0
    compactInsetVertical: 0
    wideInsetHorizontal: 56
    wideInsetVertical: 24
    barrierOpacity: 0.82
    closePolicy: T.Popup.CloseOnEscape

    onClosed: if (form) form.close()

    Connections {
        target: dialog.form
        function onClosed() { dialog.close(); }
    }

    body: dialog.narrow ? narrowLayout : wideLayout

    component HeaderRow: Item {
        property AssetUploadFormModel form: null
        height: 60

        AppIconButton {
            id: back
            objectName: "asset-upload-back"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tooltip: "返回"
            onClicked: if (parent.form) parent.form.close()
        }
        Text {
            objectName: "asset-upload-header-title"
            anchors.left: back.right
            anchors.leftMargin: 8
            anchors.right: closeButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: parent.form ? parent.form.headerTitle : ""
            color: "#F4F0E6"
            font.pixelSize: 15
            font.weight: 700
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        AppIconButton {
            id: closeButton
            objectName: "asset-upload-close"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "close"
            tooltip: "关闭"
            onClicked: if (parent.form) parent.form.close()
        }
    }

    component ReferenceTile: AppPressable {
        id: tile
        property AssetUploadFormModel form: null
        objectName: "asset-upload-reference-tile"
        width: 108
        height: 108
        semanticLabel: "添加参考图片"
        hasAction: false
        opacity: 0.45
        onClicked: if (tile.form) tile.form.referenceTileAction()

        Rectangle {
            width: 108
            height: 108
            radius: 10
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.22)

            Column {
                anchors.centerIn: parent
                spacing: 10
                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "add"
                    color: "#F4F0E6"
                    size: 30
                    width: 30
                    height: 30
                }
                Text {
                    text: "添加参考图片"
                    color: "#F4F0E6"
                    font.pixelSize: 12
                }
            }
        }
    }

    component TitleInput: AppTextField {
        id: titleInput
        property AssetUploadFormModel form: null
        objectName: "asset-upload-title-input"
        controller: form ? form.titleInput : null
        hint: "请输入" + (form ? form.kindLabel : "") + "标题"
        maxLength: 50
        variant: "embedded"
        size: "medium"
        textWeight: Font.Bold
        onSubmitted: if (titleInput.form) titleInput.form.press()
    }

    component DescriptionInput: AppInput {
        property AssetUploadFormModel form: null
        objectName: "asset-upload-description-input"
        controller: form ? form.descriptionInput : null
        hint: "请输入" + (form ? form.kindLabel : "") + "描述"
        maxLength: 300
        minLines: 8
        maxLines: 16
        textSize: 14
        textLineHeight: 1.6
        variant: "embedded"
        size: "medium"
    }

    component ErrorText: Text {
        property AssetUploadFormModel form: null
        objectName: "asset-upload-error-text"
        visible: form !== null && form.formError.length > 0
        text: form ? form.formError : ""
        color: "#E53935"
        font.pixelSize: 12
    }

    component SubmitBar: AppButton {
        id: submitBar
        property AssetUploadFormModel form: null
        objectName: "asset-upload-submit"
        label: form ? form.submitLabel : ""
        hasAction: form !== null && form.submitEnabled
        loading: form !== null && form.submitting
        variant: "primary"
        size: "large"
        iconName: "auto_awesome"
        onClicked: if (submitBar.form) submitBar.form.press()
    }

    Component {
        id: narrowLayout

        Item {
            objectName: "asset-upload-mobile-layout"

            HeaderRow {
                form: dialog.form
                id: narrowHeader
                width: parent.width
            }
            Rectangle {
                id: narrowDivider
                anchors.top: narrowHeader.bottom
                width: parent.width
                height: 1
                color: "#3C372E"
            }
            Flickable {
                id: narrowScroll
                AppVerticalWheel { flickable: narrowScroll }
                anchors.top: narrowDivider.bottom
                anchors.bottom: narrowFooter.top
                width: parent.width
                contentHeight: narrowColumn.implicitHeight + 18 + 24
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: narrowColumn
                    x: 16
                    y: 18
                    width: parent.width - 32
                    spacing: 16

                    TitleInput {
                        form: dialog.form
                        width: parent.width
                        textSize: 20
                    }
                    ReferenceTile { form: dialog.form }
                    Column {
                        width: parent.width
                        spacing: 6
                        DescriptionInput { width: parent.width; form: dialog.form }
                        ErrorText { form: dialog.form }
                    }
                }
            }
            Item {
                id: narrowFooter
                objectName: "asset-upload-mobile-footer"
                anchors.bottom: parent.bottom
                width: parent.width
                height: 76

                SubmitBar {
                    form: dialog.form
                    anchors.fill: parent
                    anchors.margins: 16
                }
            }
        }
    }

    Component {
        id: wideLayout

        Item {
            objectName: "asset-upload-dialog"
            implicitHeight: 936

            HeaderRow {
                form: dialog.form
                id: wideHeader
                width: parent.width
                height: 68
            }
            Rectangle {
                id: wideDivider
                anchors.top: wideHeader.bottom
                width: parent.width
                height: 1
                color: "#3C372E"
            }
            Item {
                id: wideRow
                anchors.top: wideDivider.bottom
                anchors.bottom: wideFooter.top
                width: parent.width

                Column {
                    id: leftColumn
                    width: Math.min(700, parent.width * 0.6)
                    height: parent.height
                    topPadding: 18
                    spacing: 12

                    TitleInput {
                        form: dialog.form
                        x: 32
                        width: parent.width - 64
                        textSize: 24
                    }
                    ReferenceTile { x: 32; form: dialog.form }
                    DescriptionInput {
                        form: dialog.form
                        x: 32
                        width: parent.width - 64
                    }
                    ErrorText { x: 32; form: dialog.form }
                    SubmitBar {
                        form: dialog.form
                        x: 32
                        width: parent.width - 64
                    }
                }
                Rectangle {
                    id: wideSplit
                    anchors.left: leftColumn.right
                    width: 1
                    height: parent.height
                    color: "#3C372E"
                }
                Item {
                    anchors.left: wideSplit.right
                    anchors.right: parent.right
                    height: parent.height

                    Text {
                        anchors.right: parent.right
                        anchors.rightMargin: 32
                        y: 28
                        text: "历史记录"
                        color: "#F4F0E6"
                        font.weight: 700
                        font.pixelSize: 14
                    }
                    Column {
                        anchors.centerIn: parent
                        spacing: 18
                        AppIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: "inventory"
                            color: "#837C70"
                            size: 96
                            width: 96
                            height: 96
                        }
                        Text {
                            text: "请在左侧生成素材或在右侧栏中上传素材"
                            color: "#837C70"
                            font.pixelSize: 13
                        }
                    }
                }
            }
            Item {
                id: wideFooter
                anchors.bottom: parent.bottom
                width: parent.width
                height: 96

                Column {
                    x: 32
                    y: 12
                    width: 96
                    spacing: 4
                    AppIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "image_not_supported"
                        color: "#837C70"
                        size: 28
                        width: 28
                        height: 28
                    }
                    Text {
                        width: 96
                        horizontalAlignment: Text.AlignHCenter
                        text: "无图" + dialog.kindLabel
                        color: "#B9B1A3"
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                    }
                    Text {
                        width: 96
                        horizontalAlignment: Text.AlignHCenter
                        text: "无图"
                        color: "#837C70"
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
