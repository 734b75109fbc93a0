import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script

// One inspiration: cover with its badge, title, description and the creator with the view and fork counts. The
// border turns gold under the pointer; a press opens the work's detail.
AppPressable {
    id: card

    property string title: ""
    property string description: ""
    property string coverUrl: ""
    property string creatorName: ""
    property string creatorAvatarUrl: ""
    property string badgeText: ""
    property string viewCountText: ""
    property string forkCountText: ""
    property string accessibleLabel: ""

    semanticLabel: accessibleLabel
    // Enter works like Space.
    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()
    radius: 14
    implicitHeight: 236
    height: 236

    Rectangle {
        id: frame
        objectName: "workbench-inspiration-card-frame"
        width: card.width
        height: 236
        radius: 14
        color: Theme.alpha("white", 0.055)
        // What shows through the card's own veil: the page under it.
        readonly property color behind: Qt.tint(Theme.ink, color)
        border.width: 1
        border.color: card.hovered ? "#C9A56A" : Theme.alpha("white", 0.12)
        Behavior on border.color { ColorAnimation { duration: 160 } }

        Column {
            x: 10
            y: 10
            width: parent.width - 20
            height: parent.height - 10 - 13

            Rectangle {
                id: cover
                width: parent.width
                height: 108
                radius: 10
                color: Theme.raisedSurface
                clip: true
                AppImage {
                    anchors.fill: parent
                    url: card.coverUrl
                    fit: "cover"
                    decodeWidth: Math.ceil(width * pixelRatio)
                    decodeHeight: Math.ceil(height * pixelRatio)
                    fallback: Component {
                        Rectangle {
                            objectName: "workbench-inspiration-cover-placeholder"
                            color: Theme.raisedSurface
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
                // The cover's corners follow its rounded box (the card shows around it).
                CornerCaps {
                    objectName: "workbench-inspiration-cover-corners"
                    width: parent.width
                    height: cover.radius
                    radius: cover.radius
                    color: frame.behind
                }
                CornerCaps {
                    y: parent.height - height
                    width: parent.width
                    height: cover.radius
                    radius: cover.radius
                    alongBottom: true
                    color: frame.behind
                }
                Rectangle {
                    objectName: "workbench-inspiration-badge"
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 10
                    width: badge.implicitWidth + 16
                    height: badge.implicitHeight + 8
                    radius: height / 2
                    color: Theme.alpha("black", 0.42)
                    Text {
                        id: badge
                        anchors.centerIn: parent
                        text: card.badgeText
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        font.weight: Font.ExtraBold
                        color: Theme.text
                    }
                }
            }
            Item { width: 1; height: 11 }
            Text {
                id: titleText
                width: parent.width
                text: card.title
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.ExtraBold
                color: Theme.text
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Item { width: 1; height: 9 }
            Text {
                width: parent.width
                height: Math.max(0, parent.height - cover.height - 11 - titleText.height - 9 - 20)
                text: card.description
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                lineHeightMode: Text.FixedHeight
                lineHeight: 17.05
                color: Theme.textMuted
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }
            Item {
                width: parent.width
                height: 20
                Rectangle {
                    id: avatar
                    width: 20
                    height: 20
                    radius: 10
                    color: Theme.raisedSurface
                    clip: true
                    AppImage {
                        anchors.fill: parent
                        url: card.creatorAvatarUrl
                        fit: "cover"
                        decodeWidth: Math.ceil(width * pixelRatio)
                        decodeHeight: Math.ceil(height * pixelRatio)
                    }
                    CornerCaps {
                        width: parent.width
                        height: avatar.radius
                        radius: avatar.radius
                        color: frame.behind
                    }
                    CornerCaps {
                        y: parent.height - height
                        width: parent.width
                        height: avatar.radius
                        radius: avatar.radius
                        alongBottom: true
                        color: frame.behind
                    }
                }
                Text {
                    anchors.left: avatar.right
                    anchors.leftMargin: 6
                    anchors.right: counts.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.creatorName
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.Bold
                    color: Theme.textMuted
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Row {
                    id: counts
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    InspirationCountChip { iconName: "visibility_outline"; countText: card.viewCountText }
                    InspirationCountChip { iconName: "copy"; countText: card.forkCountText }
                }
            }
        }
    }
}
