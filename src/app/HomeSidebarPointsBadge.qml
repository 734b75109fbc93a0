import QtQuick
import Mozhou.Design

// "积分 " and the points text, centred in a 60-wide bordered box.
Rectangle {
    id: badge

    property string pointsText: "--"

    objectName: "home-sidebar-points-badge"
    width: 60
    height: label.implicitHeight + 12
    radius: 10
    color: "transparent"
    border.width: 1
    border.color: Theme.alpha(Theme.text, 0.16)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    Text {
        id: label
        objectName: "home-sidebar-points-text"
        x: 7
        y: 6
        width: badge.width - 14
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 4
        elide: Text.ElideRight
        text: "积分 " + badge.pointsText
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 10
        font.weight: Font.Bold
    }
}
