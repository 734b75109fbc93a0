import QtQuick
import Mozhou.Design

// A pill-shaped state label in one of five tones.
Rectangle {
    id: badge

    property string label
    property string tone: "neutral"
    property string size: "small"
    readonly property var look: NoticeStyle.badge(tone, size)

    implicitWidth: text.implicitWidth + 2 * look.paddingHorizontal
    implicitHeight: Math.max(look.minHeight, text.implicitHeight)
    radius: look.radius
    color: look.background

    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Text {
        id: text
        objectName: "app-badge-label"
        anchors.centerIn: parent
        text: badge.label
        font.family: Theme.fontFamily
        font.pixelSize: badge.look.labelSize
        font.weight: Font.Bold
        lineHeight: 1.0
        color: badge.look.label
        Accessible.ignored: true
    }
}
