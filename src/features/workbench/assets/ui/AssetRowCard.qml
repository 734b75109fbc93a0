import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets
import Mozhou.Workbench.Operations
import Mozhou.Workbench.Widgets

// One asset on the narrow page: image box, number with status, name, subtitle and a chevron. Busy rows (being
// created or generating) cannot be tapped; a queued row carries its cancel button.
AppPressable {
    id: row

    required property string assetId
    required property string number
    required property string name
    required property string subtitle
    required property string imageUrl
    required property string thumbUrl
    required property string useCase
    required property string fit
    required property string statusLabel
    required property color statusColor
    required property string statusIcon
    required property bool busy
    required property bool isQueued

    signal tapped()
    signal cancelQueued()

    readonly property color gold: "#C9A56A"

    hasAction: !busy
    // A busy row still shows its cancel button, which takes the keyboard focus instead.
    enabled: true
    focusPolicy: busy ? Qt.NoFocus : Qt.StrongFocus
    radius: 12
    semanticLabel: "打开素材 " + name
    onClicked: if (!row.busy) row.tapped()

    Rectangle {
        width: row.width
        height: row.height
        radius: 12
        color: Qt.rgba(1, 1, 1, 0.05)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.10)

        Item {
            id: imageBox

            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 72
            height: 70

            Rectangle {
                id: imageClip
                anchors.fill: parent
                radius: 8
                color: "#14120F"
                clip: true

                WorkbenchAssetImage {
                    objectName: "workbench-asset-card-image-" + row.assetId + "-" + row.imageUrl
                    anchors.fill: parent
                    imageUrl: row.imageUrl
                    thumbnailUrl: row.thumbUrl
                    useCase: row.useCase
                    fit: row.fit
                }
            }
            ProcessingScrim {
                objectName: "workbench-asset-generating-" + row.assetId
                anchors.fill: parent
                visible: row.busy
                caption: "正在生成素材图片"
            }
            AppIconButton {
                objectName: "workbench-asset-cancel-queued-" + row.assetId
                visible: row.isQueued
                anchors.top: parent.top
                anchors.right: parent.right
                size: 30
                iconSize: 16
                iconName: "close"
                tooltip: "取消排队"
                onClicked: row.cancelQueued()
            }
        }

        Column {
            anchors.left: imageBox.right
            anchors.leftMargin: 12
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Item {
                width: parent.width
                height: Math.max(numberText.implicitHeight, pill.height)

                Text {
                    id: numberText
                    objectName: "workbench-asset-row-number-" + row.assetId
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.number
                    color: row.gold
                    font.pixelSize: 12
                    font.weight: 800
                }
                Rectangle {
                    id: pill
                    objectName: "workbench-asset-row-status-" + row.assetId
                    readonly property string label: row.statusLabel
                    readonly property string icon: row.statusIcon
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: pillRow.implicitWidth + 12
                    height: 20
                    radius: 10
                    color: Qt.rgba(0.09, 0.08, 0.07, 0.82)
                    border.width: 1
                    border.color: row.statusColor

                    Row {
                        id: pillRow
                        anchors.centerIn: parent
                        spacing: 3
                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: row.statusIcon
                            color: row.statusColor
                            size: 12
                            width: 12
                            height: 12
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.statusLabel
                            color: row.statusColor
                            font.pixelSize: 10
                            font.weight: 700
                        }
                    }
                }
            }
            Text {
                objectName: "workbench-asset-row-name-" + row.assetId
                width: parent.width
                text: row.name
                color: "#F4F0E6"
                font.pixelSize: 14
                font.weight: 700
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "workbench-asset-row-subtitle-" + row.assetId
                width: parent.width
                text: row.subtitle
                color: "#B9B1A3"
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        AppIcon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron_right"
            color: "#837C70"
            size: 18
            width: 18
            height: 18
        }
    }
}
