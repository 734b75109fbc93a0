import QtQuick
import Mozhou.Design

// The user's picture in a circle; a dark disc with the person glyph when there is none or it cannot be shown.
Item {
    id: avatar

    property string url: ""
    property real size: 72

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Rectangle {
        id: disc
        anchors.fill: parent
        radius: width / 2
        color: "#302C25"
        clip: true

        AppImage {
            objectName: "profile-avatar-image"
            anchors.fill: parent
            url: avatar.url
            fit: "cover"
            decodeWidth: Math.ceil(avatar.size * 2)
            fallback: Component {
                Item {
                    AppIcon {
                        objectName: "profile-avatar-fallback"
                        anchors.centerIn: parent
                        name: "person_outline"
                        size: avatar.size * 0.54
                        color: "#B9B1A3"
                    }
                }
            }
        }
    }
}
