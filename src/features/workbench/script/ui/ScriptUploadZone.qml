import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script

// The narrow import tab: one tappable zone that imports a TXT or Markdown script, or the uploaded file with its
// remove button. A file has to be removed before another can be imported.
Rectangle {
    id: zone

    property bool canImport: true
    property bool hasFile: false
    property string fileName: ""
    property bool processing: false
    property bool canRemove: true
    signal importRequested()
    signal removeRequested()

    objectName: "workbench-script-mobile-upload-zone"
    implicitHeight: 150
    radius: 16
    color: Theme.ink
    border.width: 1
    border.color: Theme.alpha(Theme.gold, 0.55)

    AppPressable {
        objectName: "workbench-script-mobile-upload-zone-press"
        visible: !zone.hasFile
        anchors.fill: parent
        radius: zone.radius
        semanticLabel: "上传 TXT 或 Markdown 剧本"
        hasAction: zone.canImport && !zone.hasFile
        onClicked: zone.importRequested()

        Column {
            width: zone.width
            height: zone.height
            topPadding: 34
            spacing: 8
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 28
                height: 28
                size: 28
                name: "upload"
                color: zone.canImport ? Theme.gold : Theme.disabled
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "上传 TXT 或 Markdown 剧本"
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
                color: zone.canImport ? Theme.text : Theme.disabled
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "也可以直接粘贴到下方编辑器"
                font.family: Theme.fontFamily
                font.pixelSize: 11
                color: Theme.textMuted
            }
        }
    }

    Column {
        visible: zone.hasFile
        width: zone.width
        topPadding: 28
        spacing: 8
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 28
            height: 28
            size: 28
            name: "description_outlined"
            color: Theme.gold
        }
        Text {
            objectName: "workbench-script-mobile-file-name"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, zone.width - 32)
            horizontalAlignment: Text.AlignHCenter
            text: zone.fileName
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Bold
            color: Theme.text
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        AppButton {
            objectName: "workbench-script-mobile-remove-file"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: zone.hasFile
            label: zone.processing ? "处理中…" : "移除文件"
            variant: "text"
            size: "small"
            loading: zone.processing
            hasAction: zone.canRemove && !zone.processing
            onClicked: zone.removeRequested()
        }
    }
}
