import QtQuick
import Mozhou.Design

// The narrow generate bar: one full-width button.
Rectangle {
    id: bar

    property string label: ""
    property bool actionEnabled: true

    signal generate()

    implicitHeight: 68
    color: Theme.ink

    Rectangle { width: parent.width; height: 1; color: Theme.border }

    AppPressable {
        id: button

        objectName: "asset-detail-generate"
        x: 16
        width: parent.width - 32
        height: 48
        anchors.verticalCenter: parent.verticalCenter
        radius: 10
        hasAction: bar.actionEnabled
        semanticLabel: bar.label
        onClicked: bar.generate()

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: bar.actionEnabled ? Theme.gold : Theme.alpha(Theme.text, 0.12)
        }
        Text {
            anchors.centerIn: parent
            text: bar.label
            color: bar.actionEnabled ? Theme.onPrimary : Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: 900
        }
    }
}
