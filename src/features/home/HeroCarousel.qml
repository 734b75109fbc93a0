import QtQuick
import Mozhou.Design
import Mozhou.Home

// The fanned stage: the active poster in the middle, its neighbours tilted at the sides through a perspective
// matrix, the others faded beyond them; hover zones over the sides show the arrows on the wide stage. Left and
// Right move it while it has focus; Enter opens the active banner.
FocusScope {
    id: stage

    required property HomeFeedViewModel feed
    property bool wide: true
    // Off while the hero shows the mobile stage: no slides are built then, so no banner is fetched or decoded.
    property bool shown: true
    property string hoveredSide: ""
    readonly property real sideWidth: wide ? Math.max(340, Math.min(470, 0.31 * width)) : 0.54 * width
    readonly property real sideTop: wide ? 46 : 30
    readonly property real inset: wide ? 18 : 26
    // The active poster is the widest.
    readonly property real activeWidth: feed.heroSlide(feed.heroIndex, width, wide).width

    objectName: "hero-carousel"
    activeFocusOnTab: true
    Keys.onLeftPressed: feed.heroPrevious()
    Keys.onRightPressed: feed.heroNext()
    Keys.onReturnPressed: feed.openBanner(feed.heroIndex, stage)
    Keys.onEnterPressed: feed.openBanner(feed.heroIndex, stage)

    AppFocusRing {
        shown: stage.activeFocus
        controlRadius: 12
    }

    Repeater {
        model: stage.shown ? stage.feed.banners : []
        delegate: Item {
            id: slide
            required property string title
            required property string imageUrl
            required property bool openable
            required property int position
            readonly property var geo: {
                stage.feed.heroIndex;
                return stage.feed.heroSlide(position, stage.width, stage.wide)
            }
            readonly property bool active: geo.role === "active"
            // The first layout is not animated: the posters would fly in from the stage's corner.
            property bool settled: false
            onGeoChanged: if (!settled && stage.width > 0) Qt.callLater(() => slide.settled = true)

            objectName: "hero-slide-state-" + position
            x: geo.left
            y: geo.top
            z: geo.z
            width: geo.width
            height: geo.width / (active ? 1.8 : 1.76)
            opacity: geo.opacity
            scale: geo.scale
            enabled: geo.role !== "hidden"
            Behavior on x { enabled: slide.settled; NumberAnimation { duration: 420; easing.type: Easing.Bezier; easing.bezierCurve: [0.215, 0.61, 0.355, 1.0, 1, 1] } }
            Behavior on y { enabled: slide.settled; NumberAnimation { duration: 420; easing.type: Easing.Bezier; easing.bezierCurve: [0.215, 0.61, 0.355, 1.0, 1, 1] } }
            Behavior on width { enabled: slide.settled; NumberAnimation { duration: 420; easing.type: Easing.Bezier; easing.bezierCurve: [0.215, 0.61, 0.355, 1.0, 1, 1] } }
            Behavior on scale { enabled: slide.settled; NumberAnimation { duration: 420; easing.type: Easing.Bezier; easing.bezierCurve: [0.215, 0.61, 0.355, 1.0, 1, 1] } }
            Behavior on opacity { enabled: slide.settled; NumberAnimation { duration: 260; easing.type: Easing.Bezier; easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1, 1] } }

            Item {
                objectName: "hero-slide-" + slide.position
                anchors.fill: parent
                transform: Matrix4x4 { matrix: stage.feed.heroMatrix(slide.geo.rotation, slide.width, slide.height) }

                HeroPoster {
                    objectName: slide.active ? "hero-poster-active-" + slide.position : "hero-poster-side-" + slide.position
                    visible: slide.geo.role !== "hidden" || slide.opacity > 0
                    anchors.fill: parent
                    imageUrl: slide.imageUrl
                    title: slide.title
                    active: slide.active
                    shade: slide.geo.shade
                    widestWidth: stage.activeWidth
                    // The software renderer paints a tilted poster's text, gradient and rounded box through the
                    // perspective one by one, at several times the cost of the poster drawn flat once and tilted
                    // as a picture.
                    layer.enabled: GraphicsInfo.api === GraphicsInfo.Software
                    layer.smooth: true
                }
                // A mouse area, not a tap handler: a modal page over the home (the purchase page) must stop the
                // tap; Qt 6.4 still hands it to pointer handlers below the popup.
                MouseArea {
                    anchors.fill: parent
                    enabled: slide.active && slide.openable
                    onClicked: stage.feed.openBanner(slide.position, stage)
                }
            }
        }
    }

    // Hover zones and arrows (wide only); they let the pointer through to the posters.
    Repeater {
        model: stage.wide ? ["previous", "next"] : []
        delegate: Item {
            id: zone
            required property string modelData
            readonly property real g: 0.94 * stage.sideWidth
            readonly property real h: g / 1.76
            readonly property real o: (stage.sideWidth - g) / 2
            objectName: "hero-" + modelData + "-hover-zone"
            x: modelData === "previous" ? stage.inset + o - 16 : stage.width - stage.sideWidth - stage.inset + o - 16
            y: stage.sideTop + (stage.sideWidth / 1.76 - h) / 2 - 16
            z: 10
            width: g + 32
            height: h + 32

            HoverHandler {
                onHoveredChanged: {
                    if (hovered)
                        stage.hoveredSide = zone.modelData
                    else if (stage.hoveredSide === zone.modelData)
                        stage.hoveredSide = ""
                }
            }

            Item {
                objectName: "hero-" + zone.modelData + "-button-position"
                visible: stage.hoveredSide === zone.modelData || stage.activeFocus || arrow.activeFocus
                x: zone.modelData === "previous" ? 16 : zone.width - 16 - 34
                y: (zone.h + 32 - 34) / 2
                width: 34
                height: 34
                HeroArrowButton {
                    id: arrow
                    objectName: "hero-" + zone.modelData + "-button"
                    anchors.fill: parent
                    iconName: zone.modelData === "previous" ? "chevron_left" : "chevron_right"
                    onClicked: zone.modelData === "previous" ? stage.feed.heroPrevious() : stage.feed.heroNext()
                }
            }
        }
    }
}
