import QtQml
import QtQuick
import Mozhou.Design

// Declare one in a bar whose controls a toast must not cover (a page header with its step tabs): while the bar
// shows, the window's toasts appear under it instead of over it.
QtObject {
    id: clearance

    required property Item bar

    Component.onCompleted: AppToasts.queue.attachClearance(clearance.bar)
    Component.onDestruction: AppToasts.queue.detachClearance(clearance.bar)
}
