import QtQuick
import Mozhou.Design

// Shown in place of a screen whose build failed.
Rectangle {
    objectName: "app-error-view"
    color: "#FFFFFF"
    Column {
        anchors.centerIn: parent
        anchors.margins: 24
        spacing: 0
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "error_outline"
            size: 48
            color: "#F44336"
        }
        Item { width: 1; height: 16 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Something went wrong"
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Item { width: 1; height: 8 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: "Please restart the app"
            color: "#757575"
        }
    }
}
