import QtQuick
import Mozhou.Design
import Mozhou.Workbench

// The bar with a step's main generate button at its foot. Compact below 600: the extra controls scroll sideways
// in the remaining width, then the button. Wide: on the dark panel, the extra controls at the start and the
// button at the end. Without extra controls an empty row keeps the button at the end.
Rectangle {
    id: root

    property string label: ""
    // function() run by the button; none disables it.
    property var action: null
    property string iconName: ""
    property string buttonKey: ""
    property bool busy: false
    property Component extra: null
    readonly property bool compact: Theme.isCompact(width)

    objectName: "workbench-generation-footer"
    implicitHeight: 64
    color: compact ? "transparent" : Theme.surface

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.border
    }

    Flickable {
        id: extraArea
        objectName: "workbench-generation-footer-extra"
        anchors.left: parent.left
        anchors.leftMargin: root.compact ? 12 : 24
        anchors.right: button.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        height: extraLoader.item ? extraLoader.item.implicitHeight : 0
        contentWidth: extraLoader.item ? extraLoader.item.implicitWidth : 0
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        interactive: root.compact && contentWidth > width
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Loader {
            id: extraLoader
            sourceComponent: root.extra
        }
    }

    AppButton {
        id: button
        objectName: root.buttonKey
        anchors.right: parent.right
        anchors.rightMargin: root.compact ? 12 : 24
        anchors.verticalCenter: parent.verticalCenter
        variant: "primary"
        size: "medium"
        label: root.label
        iconName: root.iconName
        loading: root.busy
        hasAction: typeof root.action === "function"
        onClicked: if (typeof root.action === "function") root.action()
    }
}
