import QtQuick

// The status chip of an asset: a dark pill whose border and label take the status colour (see assetCardStatus).
Rectangle {
    id: chip

    property string label: ""
    property color statusColor: "#B9B1A3"

    implicitWidth: text.implicitWidth + 16
    implicitHeight: text.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(0.09, 0.08, 0.07, 0.82)
    border.width: 1
    border.color: statusColor
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Text {
        id: text

        anchors.centerIn: parent
        text: chip.label
        color: chip.statusColor
        font.pixelSize: 10
        font.weight: 700
    }
}
