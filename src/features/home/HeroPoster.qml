import QtQuick
import Mozhou.Design

// One banner poster: the picture (cover fit) or, when it is missing or fails, the title on a dark box; a black
// veil at the role's shade, and the side shading of a poster that is not active.
Item {
    id: poster

    property string imageUrl
    property string title
    property bool active: false
    property real shade: 0
    // The widest this poster is shown: decoded for that, a poster moving between the roles decodes nothing again.
    property real widestWidth: width

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: poster.active ? 18 : 16
        radius: poster.active ? 12 : 10
        color: Qt.rgba(0, 0, 0, poster.active ? 0.42 : 0.34)
        opacity: 0.6
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: poster.active ? 12 : 10
        color: "#161a24"
        clip: true

        AppImage {
            anchors.fill: parent
            url: poster.imageUrl
            fit: "cover"
            decodeWidth: Math.ceil(poster.widestWidth * pixelRatio)
            decodeHeight: Math.ceil(poster.widestWidth * height / Math.max(1, width) * pixelRatio)
            fallback: Component {
                Rectangle {
                    color: "#161a24"
                    Text {
                        anchors.fill: parent
                        anchors.margins: 24
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.Wrap
                        text: poster.title.trim().length > 0 ? poster.title : "墨舟 AI 短剧"
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 22
                        font.weight: Font.Bold
                    }
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            visible: poster.shade > 0
            color: Qt.rgba(0, 0, 0, poster.shade)
        }
        Rectangle {
            anchors.fill: parent
            visible: !poster.active
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.4) }
                GradientStop { position: 0.5; color: Qt.rgba(0, 0, 0, 0.07) }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.4) }
            }
        }
    }
}
