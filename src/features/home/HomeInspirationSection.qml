import QtQuick
import Mozhou.Design
import Mozhou.Home

// "灵感广场" of the home: the header with "更多", then by the feed's state the shimmering placeholders, the card
// grid, the empty state or the failure view (above the kept cards).
Column {
    id: section

    required property HomeFeedViewModel feed
    property bool creationShown: false
    signal startCreation()
    signal openCard(string workKey)

    readonly property bool compact: width < 600
    readonly property real margin: compact ? 12 : 20
    readonly property real gap: compact ? 10 : 14
    readonly property int columns: feed.columns(width)
    readonly property real cardWidth: (width - 2 * margin - (columns - 1) * gap) / columns

    objectName: "home-inspiration-section"
    spacing: 18

    Item {
        x: 20
        width: section.width - 40
        height: 28
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: 18
            radius: 1.5
            color: Theme.gold
        }
        Text {
            x: 15
            anchors.verticalCenter: parent.verticalCenter
            text: "灵感广场"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        AppPressable {
            id: more
            objectName: "home-inspiration-more"
            visible: section.feed.moreShown
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            semanticLabel: "查看更多灵感作品"
            onClicked: section.feed.openMore()
            Row {
                spacing: 2
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "更多"
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                }
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    size: 18
                    name: "chevron_right"
                    color: Theme.textMuted
                }
            }
        }
    }

    Item {
        objectName: "home-inspiration-failure"
        visible: section.feed.status === "failed"
        width: section.width
        height: visible ? 220 : 0
        AppErrorState {
            anchors.centerIn: parent
            message: "内容加载失败，请稍后重试"
            actionLabel: "重试"
            hasAction: true
            onAction: section.feed.retry()
        }
    }

    Item {
        objectName: "home-inspiration-empty"
        visible: section.feed.status === "empty"
        width: section.width
        height: visible ? empty.implicitHeight + 128 : 0
        Column {
            id: empty
            anchors.centerIn: parent
            spacing: 12
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64
                height: 64
                radius: 32
                color: Theme.surface
                AppIcon {
                    anchors.centerIn: parent
                    width: 30
                    height: 30
                    size: 30
                    name: "movie"
                    color: Theme.gold
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "还没有作品"
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "点击下方按钮，开始你的第一个AI创作"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
            AppButton {
                objectName: "home-start-creation"
                visible: section.creationShown
                anchors.horizontalCenter: parent.horizontalCenter
                label: "开始创作"
                variant: "primary"
                size: "medium"
                onClicked: section.startCreation()
            }
        }
    }

    Flow {
        objectName: "home-inspiration-grid"
        visible: section.feed.status === "grid" || (section.feed.status === "failed" && section.feed.cards.count > 0)
        x: section.margin
        width: section.width - 2 * section.margin
        spacing: section.gap
        Repeater {
            model: section.feed.cards
            delegate: Item {
                required property string key
                required property string title
                required property string coverUrl
                required property int position
                width: section.cardWidth
                height: card.implicitHeight + 22 - section.gap
                HomeWorkCard {
                    id: card
                    objectName: "home-work-card-" + parent.position
                    width: parent.width
                    title: parent.title
                    coverUrl: parent.coverUrl
                    onClicked: section.openCard(parent.key)
                }
            }
        }
    }

    Flow {
        objectName: "home-inspiration-placeholders"
        visible: section.feed.status === "loading"
        x: section.margin
        width: section.width - 2 * section.margin
        spacing: section.gap
        Repeater {
            model: section.feed.status === "loading" ? 10 : 0
            delegate: Column {
                width: section.cardWidth
                spacing: 10
                bottomPadding: 22 - section.gap
                Rectangle { width: parent.width; height: parent.width * 0.55; radius: 6; color: Theme.surface; clip: true
                    Rectangle {
                        id: sweep
                        width: parent.width * 0.4
                        height: parent.height
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: "transparent" }
                            GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.08) }
                            GradientStop { position: 1; color: "transparent" }
                        }
                        NumberAnimation on x {
                            running: sweep.visible
                            from: -sweep.width; to: sweep.parent.width
                            duration: 1500; loops: Animation.Infinite
                        }
                    }
                }
                Rectangle { width: parent.width * 0.58; height: 14; radius: 4; color: Theme.surface }
            }
        }
    }
}
