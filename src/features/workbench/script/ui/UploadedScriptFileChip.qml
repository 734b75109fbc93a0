import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script

// The uploaded script file in the wide composer, with its remove button (disabled while a file operation runs).
Rectangle {
    id: chip

    property string fileName: ""
    property bool processing: false
    property bool canRemove: true
    signal removeRequested()

    objectName: "workbench-script-uploaded-file"
    implicitWidth: row.implicitWidth + 12 + 7
    implicitHeight: 34
    radius: 17
    color: Theme.inputFill
    border.width: 1
    border.color: Theme.border

    Row {
        id: row
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 15
            height: 15
            size: 15
            name: "description_outlined"
            color: Theme.gold
        }
        Text {
            objectName: "workbench-script-uploaded-file-name"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 130)
            text: chip.fileName
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.ExtraBold
            color: Theme.text
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        AppIconButton {
            objectName: "workbench-script-uploaded-file-remove"
            anchors.verticalCenter: parent.verticalCenter
            size: 24
            iconSize: 13
            iconName: "close"
            tooltip: "移除已上传剧本"
            color: Theme.textMuted
            hasAction: chip.canRemove && !chip.processing
            onClicked: chip.removeRequested()
        }
    }
}
