import QtQuick
import Mozhou.Design
import Mozhou.Home

// The top of the home: the banner carousel (the fanned stage from 600, one 16:9 poster below), its indicators,
// or a placeholder without banners, then the creation tiles the page hands in.
Item {
    id: hero

    required property HomeFeedViewModel feed
    property Component tiles: null
    readonly property bool mobile: width < 600
    readonly property bool wide: width >= 760
    readonly property real sideMargin: mobile ? 16 : wide ? 28 : 18
    readonly property real stageWidth: width - 2 * sideMargin
    // The narrow stage is 220 high unless its active poster (0.78 of the width at 1.8 : 1, 8 from the top) needs
    // more: the indicators and the tiles then move down instead of lying over it.
    readonly property real stageHeight: mobile ? stageWidth * 9 / 16 : wide ? 310
                                        : (hasBanners ? Math.max(220, 8 + 0.78 * stageWidth / 1.8) : 220)
    readonly property bool hasBanners: feed.bannerCount > 0

    objectName: "home-hero-section"
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: hero.width
        topPadding: hero.mobile || !hero.wide ? 26 : 42

        Item {
            id: stageBox
            x: hero.sideMargin
            width: hero.stageWidth
            height: hero.stageHeight

            // No banners: a placeholder keeps the section's height.
            Rectangle {
                objectName: hero.mobile && !hero.hasBanners ? "hero-mobile-stage" : "hero-placeholder"
                visible: !hero.hasBanners
                anchors.fill: parent
                radius: 12
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#1d2230" }
                    GradientStop { position: 1; color: "#0e1118" }
                }
            }

            HeroCarousel {
                id: carousel
                visible: carousel.shown
                shown: hero.hasBanners && !hero.mobile
                anchors.fill: parent
                feed: hero.feed
                wide: hero.wide
            }

            HeroMobileStage {
                id: mobileStage
                visible: mobileStage.shown
                shown: hero.hasBanners && hero.mobile
                anchors.fill: parent
                feed: hero.feed
            }
        }

        Item {
            width: hero.width
            height: hero.hasBanners ? 54 : 36
            HeroIndicators {
                visible: hero.hasBanners
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 16 - (44 - 4) / 2
                feed: hero.feed
            }
        }

        Loader {
            x: hero.sideMargin
            width: hero.stageWidth
            sourceComponent: hero.tiles
        }
    }
}
