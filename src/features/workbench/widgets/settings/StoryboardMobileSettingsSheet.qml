import QtQuick
import Mozhou.Design

// The body of the narrow "分镜生成设置" sheet: the load warning, the six ratio tiles, the style row with "查看全部",
// the custom style entry and "保存设置". Every choice applies at once; saving only closes.
Item {
    id: sheet

    property var model: null

    implicitHeight: column.implicitHeight

    Flickable {
        id: sheetScroll
        AppVerticalWheel { flickable: sheetScroll }
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: footer.top
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: parent.width
            spacing: 14

            AppInlineNotice {
                visible: sheet.model && sheet.model.loadFailed
                width: parent.width
                tone: "warning"
                size: "compact"
                message: "配置加载失败，当前显示默认值"
                actionLabel: "重试"
                hasAction: true
                onAction: sheet.model.retry()
            }

            Column {
                spacing: 2
                Text { text: "画面比例"; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: 12; font.bold: true }
                Text { text: "选择成片尺寸"; color: Theme.text; font.family: Theme.fontFamily; font.pixelSize: 16; font.bold: true }
            }

            Grid {
                id: ratios
                objectName: "storyboard-mobile-settings-ratio-grid"
                width: parent.width
                columns: 3
                spacing: 8
                readonly property real tileWidth: (width - 2 * spacing) / 3
                Repeater {
                    model: sheet.model ? sheet.model.ratios : null
                    delegate: AspectRatioTile {
                        required property string key
                        required property bool selected
                        required property int frameWidth
                        required property int frameHeight
                        objectName: "storyboard-mobile-settings-ratio-" + key
                        value: key
                        chosen: selected
                        frameWide: frameWidth
                        frameHigh: frameHeight
                        width: ratios.tileWidth
                        height: ratios.tileWidth / 1.55
                        onClicked: sheet.model.chooseRatio(key)
                    }
                }
            }

            Item {
                width: parent.width
                height: styleHeader.implicitHeight
                Column {
                    id: styleHeader
                    width: parent.width - all.width - 8
                    spacing: 2
                    Text { text: "画面风格"; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: 12; font.bold: true }
                    Text {
                        width: parent.width
                        text: sheet.model ? sheet.model.styleSubtitle : ""
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 16
                        font.bold: true
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
                AppButton {
                    id: all
                    objectName: "storyboard-mobile-settings-style-all"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    label: "查看全部"
                    variant: "text"
                    size: "small"
                    onClicked: sheet.model.openStyleGallery()
                }
            }

            AppPressable {
                id: styleRow
                objectName: "storyboard-mobile-settings-style"
                width: parent.width
                height: 92
                semanticLabel: sheet.model ? sheet.model.styleAccessibleName : "选择画面风格"
                onClicked: sheet.model.openStyleGallery()
                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: "#201D19"
                    border.color: "#3C372E"
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 8
                        spacing: 12
                        Rectangle {
                            width: 76
                            height: 76
                            radius: 8
                            color: "#2A2520"
                            clip: true
                            AppImage {
                                anchors.fill: parent
                                url: sheet.model ? sheet.model.styleImageUrl : ""
                                fit: "cover"
                                decodeWidth: Math.ceil(width * pixelRatio)
                                decodeHeight: Math.ceil(height * pixelRatio)
                            }
                        }
                        Column {
                            width: styleRow.width - 76 - 12 - 40
                            spacing: 4
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                width: parent.width
                                text: sheet.model && sheet.model.styleName.length > 0 ? sheet.model.styleName : "选择画面风格"
                                textFormat: Text.PlainText
                                color: Theme.text
                                font.family: Theme.fontFamily
                                font.pixelSize: 14
                                font.bold: true
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                            Text { text: "自然光影 · 电影质感"; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: 12 }
                        }
                    }
                    AppIcon {
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron_right"
                        size: 18
                        width: 18
                        height: 18
                        color: Theme.textMuted
                    }
                }
                AppFocusRing { shown: styleRow.visualFocus; controlRadius: 10 }
            }

            AppButton {
                objectName: "storyboard-mobile-settings-custom-style"
                width: parent.width
                label: "上传参考图，创建专属风格"
                iconName: "auto_awesome"
                variant: "outline"
                size: "large"
                onClicked: sheet.model.createCustomStyle()
            }
        }
    }

    AppButton {
        id: footer
        objectName: "storyboard-mobile-settings-save"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 48
        label: "保存设置"
        variant: "primary"
        size: "large"
        onClicked: sheet.model.save()
    }
}
