import QtQuick
import Mozhou.Design

// The signed-in user's round avatar: the image at `avatarUrl` (network for http(s), else an app asset), or a
// person icon on the surface colour.
Item {
    id: avatar
    objectName: "current-user-avatar"
    property real size: 36
    property color borderColor: Theme.gold
    property real borderWidth: 0
    property string avatarUrl: ""
    // What lies around the avatar: an image is cut to its circle by painting its corners in this colour.
    property color backgroundColor: Theme.surface

    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: avatar.borderWidth > 0 ? avatar.borderColor : "transparent"
    }

    Rectangle {
        id: inner
        objectName: "current-user-avatar-" + (avatar.avatarUrl.length > 0 ? avatar.avatarUrl : "placeholder")
        anchors.fill: parent
        anchors.margins: Math.max(0, avatar.borderWidth)
        radius: width / 2
        color: Theme.surface
        clip: true

        AppImage {
            id: image
            anchors.fill: parent
            visible: avatar.avatarUrl.length > 0 && !showsFallback
            url: avatar.avatarUrl
            fit: "cover"
            decodeWidth: Math.ceil(inner.width * 2)
            decodeHeight: Math.ceil(inner.height * 2)
        }

        AppIcon {
            anchors.centerIn: parent
            visible: !image.visible
            name: "person"
            size: 18
            color: Theme.textMuted
        }
    }

    // The image's square corners, covered: the border ring, then the surroundings out to the square's diagonal.
    Rectangle {
        visible: image.visible
        anchors.centerIn: parent
        width: avatar.size
        height: width
        radius: width / 2
        color: "transparent"
        border.width: avatar.borderWidth
        border.color: avatar.borderColor
    }
    Rectangle {
        visible: image.visible
        anchors.centerIn: parent
        width: Math.ceil(inner.width * 1.45) + 2
        height: width
        radius: width / 2
        color: "transparent"
        border.width: (width - avatar.size) / 2 + 0.5
        border.color: avatar.backgroundColor
    }
}
