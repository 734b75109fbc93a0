import QtQuick
import Mozhou.Design
import Mozhou.Home

// The home page of "/": the hero with its banners and the creation tiles (when the workbench is available), then
// "灵感广场" with the first inspirations, over the background picture.
Rectangle {
    id: page

    property HomePageController controller: null
    readonly property bool mobile: controller ? controller.isMobileLayout(width) : width < 600
    readonly property bool wide: width >= 760

    objectName: "home-page"
    color: Theme.ink

    // The background picture, anchored at its top centre, under a 68 % veil.
    Image {
        anchors.fill: parent
        source: "qrc:/assets/images/home/RNU9LFV.png"
        fillMode: Image.PreserveAspectCrop
        verticalAlignment: Image.AlignTop
        horizontalAlignment: Image.AlignHCenter
        asynchronous: true
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.68)
    }

    // The content goes with its controller (a page whose controller has gone shows nothing).
    Loader {
        anchors.fill: parent
        active: page.controller !== null
        sourceComponent: Component {
            Flickable {
                id: flick
                AppVerticalWheel { flickable: flick }
                anchors.fill: parent
                contentWidth: width
                contentHeight: content.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                // The carousel moves only while it can be seen: not behind another page, not scrolled away, not in
                // a minimised window.
                Binding {
                    target: page.controller.feed
                    property: "heroShown"
                    value: page.visible && flick.contentY < hero.y + hero.height
                           && page.Window.visibility !== Window.Minimized && page.Window.visibility !== Window.Hidden
                }

                Column {
                    id: content
                    width: parent.width
                    bottomPadding: 48
                    spacing: 28

                    HomeHeroSection {
                        id: hero
                        width: content.width
                        feed: page.controller.feed
                        tiles: page.controller.creationActionsShown ? tilesComponent : null
                    }

                    HomeInspirationSection {
                        width: content.width
                        feed: page.controller.feed
                        creationShown: page.controller.creationActionsShown
                        onStartCreation: page.controller.startCreation()
                        onOpenCard: (workKey) => page.controller.feed.openCard(workKey, page)
                    }
                }
            }
        }
    }

    Component {
        id: tilesComponent
        HomeActionTiles {
            mobile: page.mobile
            onStartCreation: page.controller.startCreation()
            onUploadScript: page.controller.uploadScript(page)
        }
    }
}
