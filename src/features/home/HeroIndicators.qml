import QtQuick
import Mozhou.Design
import Mozhou.Home

// One dot per banner (22 wide for the current one, 10 otherwise); a tap anywhere in the 44-high area selects the
// nearest slot; each dot also has a 44 x 44 focusable node for the keyboard and assistive technology.
Item {
    id: indicators

    required property HomeFeedViewModel feed
    readonly property int count: feed.bannerCount

    objectName: "hero-indicators-hit-region"
    width: row.width + 44
    height: 44

    // A mouse area: a modal popup over the home stops it (Qt 6.4 lets taps through to pointer handlers).
    MouseArea {
        anchors.fill: parent
        onClicked: (mouse) => {
            const slot = indicators.feed.indicatorAt(mouse.x)
            if (slot >= 0)
                indicators.feed.heroSelect(slot)
        }
    }

    Row {
        id: row
        objectName: "hero-indicators-visual-row"
        anchors.centerIn: parent
        Repeater {
            model: indicators.count
            delegate: Item {
                id: slot
                required property int index
                readonly property bool current: index === indicators.feed.heroIndex
                width: dot.width + 8
                height: 44
                Rectangle {
                    id: dot
                    objectName: "hero-indicator-visual-" + slot.index
                    anchors.centerIn: parent
                    width: slot.current ? 22 : 10
                    height: 4
                    radius: 2
                    color: Qt.rgba(1, 1, 1, slot.current ? 1 : 0.54)
                    Behavior on width { NumberAnimation { duration: 240; easing.type: Easing.OutQuad } }
                    Behavior on color { ColorAnimation { duration: 240 } }
                }
                // Focusable for the keyboard and assistive technology only: taps go to the area's nearest slot.
                Item {
                    objectName: "hero-indicator-" + slot.index
                    anchors.centerIn: parent
                    width: 44
                    height: 44
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "第 " + (slot.index + 1) + " 页，共 " + indicators.count + " 页"
                    Accessible.selected: slot.current
                    Keys.onReturnPressed: indicators.feed.heroSelect(slot.index)
                    Keys.onEnterPressed: indicators.feed.heroSelect(slot.index)
                    Keys.onSpacePressed: indicators.feed.heroSelect(slot.index)
                    AppFocusRing {
                        shown: parent.activeFocus
                        controlRadius: 22
                        outset: -6
                    }
                }
            }
        }
    }
}
