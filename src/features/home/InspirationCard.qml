import QtQuick
import Mozhou.Design

// One work of the gallery: the 16:9 cover (a little larger under the pointer, with "查看详情"), the title with the
// view and fork counts, and the creator. Counts are compact on a card narrower than 190. While its detail loads
// the card shows a spinner and takes no further taps.
AppPressable {
    id: card

    property string title
    property string creatorName
    property string creatorAvatarUrl
    property string coverUrl
    property real viewCount: 0
    property real forkCount: 0
    property bool opening: false
    property var formatCount: function(n) { return String(n) }
    readonly property bool compact: width < 190
    readonly property bool lit: hovered

    semanticLabel: "打开灵感 " + title
    radius: 14
    hasAction: true

    Rectangle {
        width: card.width
        height: card.height
        radius: card.radius
        color: Theme.surface
        border.width: 1
        border.color: card.lit ? Theme.alpha(Theme.text, 0.28) : Theme.alpha(Theme.text, 0.10)
        clip: true

        Item {
            id: cover
            width: parent.width
            height: Math.round(width * 9 / 16)
            clip: true

            Item {
                id: coverScale
                objectName: "inspiration-card-cover-scale"
                readonly property real zoomed: 1.02
                anchors.fill: parent
                scale: card.lit ? zoomed : 1.0
                Behavior on scale {
                    NumberAnimation { duration: 180; easing.type: Easing.Bezier; easing.bezierCurve: [0.215, 0.61, 0.355, 1.0, 1, 1] }
                }
                CardCoverImage {
                    anchors.fill: parent
                    url: card.coverUrl
                    // Decoded for the zoom under the pointer, so that it stays sharp there.
                    decodeWidth: Math.ceil(width * coverScale.zoomed * pixelRatio)
                    decodeHeight: Math.ceil(height * coverScale.zoomed * pixelRatio)
                    // A cover that cannot be shown leaves its placeholder, not an empty box.
                    fallback: Component {
                        Rectangle {
                            objectName: "inspiration-card-cover-placeholder"
                            color: Theme.surface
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
            // The cover's top corners follow the card's rounded frame (the page shows around it).
            CornerCaps {
                objectName: "inspiration-card-cover-corners"
                width: parent.width
                height: card.radius
                radius: card.radius
                color: Theme.ink
            }

            Rectangle {
                objectName: "inspiration-card-hover-action"
                visible: card.lit && !card.opening
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                width: hoverRow.implicitWidth + 16
                height: 26
                radius: 13
                color: Theme.alpha(Theme.ink, 0.72)
                Row {
                    id: hoverRow
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        text: "查看详情"
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    AppIcon {
                        name: "open_in_full"
                        size: 12
                        width: 12
                        height: 12
                        color: Theme.text
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }

            Rectangle {
                anchors.fill: parent
                visible: card.opening
                color: Theme.alpha(Theme.ink, 0.55)
                AppSpinner {
                    objectName: "inspiration-card-opening"
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                }
            }
        }

        Item {
            anchors.top: cover.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: card.compact ? 8 : 12

            Row {
                id: titleRow
                width: parent.width
                spacing: 8
                Text {
                    width: parent.width - counts.width - parent.spacing
                    text: card.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: card.compact ? 13 : 15
                    font.weight: Font.Bold
                }
                Row {
                    id: counts
                    spacing: card.compact ? 6 : 10
                    anchors.verticalCenter: parent.verticalCenter
                    CardCountLabel {
                        objectName: "inspiration-card-view-count"
                        iconName: "visibility_outline"
                        compact: card.compact
                        text: card.formatCount(card.viewCount)
                    }
                    CardCountLabel {
                        iconName: "copy"
                        compact: card.compact
                        text: card.formatCount(card.forkCount)
                    }
                }
            }

            Row {
                anchors.bottom: parent.bottom
                width: parent.width
                spacing: 6
                Rectangle {
                    width: 21
                    height: 21
                    radius: 10.5
                    color: Theme.raisedSurface
                    clip: true
                    CardCoverImage {
                        anchors.fill: parent
                        url: card.creatorAvatarUrl
                    }
                    PictureCorners {
                        objectName: "inspiration-card-avatar-corners"
                        radius: parent.radius
                        color: Theme.surface
                    }
                }
                Text {
                    width: parent.width - 27
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.creatorName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }
            }
        }

        AppFocusRing {
            shown: card.visualFocus
            controlRadius: card.radius
        }
    }
}
