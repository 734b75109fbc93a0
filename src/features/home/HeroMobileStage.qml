import QtQuick
import Mozhou.Design
import Mozhou.Home

// Below 600: only the current banner, one 16:9 poster; no swipe (the indicators and the autoplay move it).
Item {
    id: stage

    required property HomeFeedViewModel feed
    // Off while the hero shows the fanned stage: no slides are built then, so no banner is fetched or decoded.
    property bool shown: true

    objectName: visible ? "hero-mobile-stage" : ""

    Repeater {
        model: stage.shown ? stage.feed.banners : []
        delegate: AppPressable {
            id: slide
            required property string title
            required property string imageUrl
            required property bool openable
            required property int position
            objectName: "hero-mobile-banner-semantics-" + position
            visible: position === stage.feed.heroIndex
            anchors.fill: parent
            implicitWidth: 0
            implicitHeight: 0
            radius: 12
            hasAction: openable
            semanticLabel: title.trim().length > 0 ? title.trim() : "墨舟 AI 短剧"
            onClicked: stage.feed.openBanner(position, stage)

            Item {
                objectName: "hero-slide-" + slide.position
                width: slide.width
                height: slide.height
                HeroPoster {
                    objectName: "hero-poster-active-" + slide.position
                    anchors.fill: parent
                    imageUrl: slide.imageUrl
                    title: slide.title
                    active: true
                    shade: 0
                }
            }
        }
    }
}
