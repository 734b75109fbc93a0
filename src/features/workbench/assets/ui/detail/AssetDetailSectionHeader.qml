import QtQuick
import Mozhou.Design

Item {
    id: header

    property string title: ""
    property string trailing: ""

    implicitHeight: 20

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 13
        font.weight: 800
    }
    Text {
        objectName: "asset-detail-section-trailing"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: header.trailing.length > 0
        text: header.trailing
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 11
    }
}
