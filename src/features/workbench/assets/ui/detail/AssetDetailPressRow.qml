import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// A pressable row of the narrow editor: an image box (or an icon), a text and a chevron.
AppPressable {
    id: row

    property string imageUrl: ""
    property string iconName: ""
    property string caption: ""
    property real box: 54

    radius: 10
    implicitHeight: 70

    Rectangle {
        id: picture

        anchors.verticalCenter: parent.verticalCenter
        width: row.box
        height: row.box
        radius: 8
        clip: true
        color: Theme.raisedSurface

        WorkbenchAssetImage {
            anchors.fill: parent
            visible: row.imageUrl.trim().length > 0
            imageUrl: row.imageUrl
            fit: "cover"
        }
        AppIcon {
            anchors.centerIn: parent
            visible: row.imageUrl.trim().length === 0
            name: row.iconName
            size: 22
            width: 22
            height: 22
            color: Theme.textMuted
        }
    }
    Text {
        anchors.left: picture.right
        anchors.leftMargin: 12
        anchors.right: chevron.left
        anchors.verticalCenter: parent.verticalCenter
        text: row.caption
        elide: Text.ElideRight
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 14
    }
    AppIcon {
        id: chevron

        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron_right"
        size: 18
        width: 18
        height: 18
        color: Theme.textMuted
    }
}
