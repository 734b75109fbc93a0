import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

// Where the toasts of a window appear: put one in each window (anywhere; it lifts itself above the popups).
Item {
    id: host

    readonly property QtObject queue: AppToasts.queue
    readonly property bool showing: queue.shown && queue.host === host
    // 24 from the window's top, or 12 under the lowest bar that toasts keep clear of (AppToastClearance); taken
    // each time a toast is put on screen.
    property real toastTop: 24

    function place() {
        toastTop = Math.max(24, queue.clearanceBottom(host) + 12);
    }

    Component.onCompleted: queue.attachHost(host)
    Component.onDestruction: queue.detachHost(host)

    Item {
        id: layer
        parent: T.Overlay.overlay ? T.Overlay.overlay : host
        anchors.fill: parent
        z: 10000
        visible: host.showing

        Item {
            id: motion
            objectName: "app-toast-motion"
            property real t: 1
            x: 16
            y: host.toastTop
            width: parent.width - 32
            height: toastBox.height
            opacity: t
            transform: Translate { y: -8 * (1 - motion.t) }

            NumberAnimation {
                id: entrance
                target: motion
                property: "t"
                from: 0
                to: 1
                duration: host.queue.animationsEnabled ? 200 : 0
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeOutCubic
            }

            Connections {
                target: host.queue
                function onPresentationChanged() {
                    if (!host.showing) return;
                    host.place();
                    if (host.queue.animationsEnabled) {
                        motion.t = 0;
                        entrance.restart();
                    } else {
                        entrance.stop();
                        motion.t = 1;
                    }
                }
            }

            Item {
                id: toastBox
                objectName: "app-toast"
                readonly property real maxWidth: Math.max(0, Math.min(420, layer.width - 32))
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(maxWidth, card.implicitWidth)
                height: card.implicitHeight

                Accessible.role: Accessible.AlertMessage
                Accessible.name: host.queue.message

                AppToastCard {
                    id: card
                    anchors.fill: parent
                    maxWidth: toastBox.maxWidth
                    message: host.queue.message
                    iconName: host.queue.iconName
                    accent: host.queue.accent
                    onCloseRequested: host.queue.close()
                }
            }
        }
    }
}
