import QtQuick
import QtQuick.Window

Window {
    id: root
    width: 1280
    height: 720
    minimumWidth: 800
    minimumHeight: 600
    visible: true
    title: "墨舟"
    color: "#171512"
    // Centred on the screen it opens on.
    x: Screen.virtualX + (Screen.width - width) / 2
    y: Screen.virtualY + (Screen.height - height) / 2

    Text {
        anchors.centerIn: parent
        text: "墨舟"
        color: "#C9A56A"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 48
        font.weight: Font.Bold
    }
}
