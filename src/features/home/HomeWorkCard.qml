import QtQuick
import Mozhou.Design

// One inspiration card of the home: the cover (card width by 0.55 of it, a little larger under the pointer) and
// the title on at most two lines.
AppPressable {
    id: card

    property string title
    property string coverUrl

    semanticLabel: "打开作品 " + title
    radius: 6
    implicitWidth: 0
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: card.width
        spacing: 10

        Item {
            width: card.width
            height: card.width * 0.55
            clip: true
            Item {
                id: coverScale
                readonly property real zoomed: 1.02
                anchors.fill: parent
                scale: card.hovered ? zoomed : 1.0
                Behavior on scale { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
                AppImage {
                    anchors.fill: parent
                    url: card.coverUrl
                    fit: "cover"
                    // Decoded for the zoom under the pointer, so that it stays sharp there.
                    decodeWidth: Math.ceil(width * coverScale.zoomed * pixelRatio)
                    decodeHeight: Math.ceil(height * coverScale.zoomed * pixelRatio)
                    fallback: Component {
                        Rectangle {
                            objectName: "home-work-cover-placeholder"
                            color: Theme.surface
                            radius: 6
                            AppIcon {
                                anchors.centerIn: parent
                                width: 28
                                height: 28
                                size: 28
                                name: "image_not_supported"
                                color: Theme.textMuted
                            }
                        }
                    }
                }
            }
        }
        Text {
            width: card.width
            text: card.title
            textFormat: Text.PlainText
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Bold
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
    }
}
