import QtQuick
import Mozhou.Design
import Mozhou.Home

// The home page of "/": the creation tiles at the top of the page (when the workbench is available), then the
// page's other content, which is still to come.
Rectangle {
    id: page

    property HomePageController controller: null
    readonly property bool mobile: controller ? controller.isMobileLayout(width) : width < 600
    readonly property bool wide: width >= 760

    objectName: "home-page"
    color: Theme.ink

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            width: parent.width
            topPadding: page.wide ? 42 : 26
            bottomPadding: 48
            spacing: 36

            HomeActionTiles {
                visible: page.controller !== null && page.controller.creationActionsShown
                x: page.mobile ? 16 : page.wide ? 28 : 18
                width: content.width - 2 * x
                mobile: page.mobile
                onStartCreation: page.controller.startCreation()
                onUploadScript: page.controller.uploadScript(page)
            }

            Column {
                objectName: "home-page-upcoming"
                width: content.width
                spacing: 12
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "首页"
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "即将上线"
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                }
            }
        }
    }
}
