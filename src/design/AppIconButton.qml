import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

// The square icon-only button with its tooltip: standard (40) or compact (28), or any explicit size.
T.AbstractButton {
    id: control

    property string iconName
    property string tooltip: ""
    property bool hasAction: true
    property string variant: ""
    property real size: 0
    property real iconSize: 0
    property color color: Theme.text

    readonly property bool desktop: WorkbenchDesktopScope.inScope
    readonly property int side: ButtonStyle.iconButtonSide(variant, size)
    // The desktop look always carries a tooltip (empty when none is given).
    readonly property bool hasTooltip: desktop || tooltip.length > 0

    enabled: hasAction
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 0
    implicitWidth: side
    implicitHeight: side
    width: side
    height: side

    Accessible.role: Accessible.Button
    Accessible.name: tooltip

    // Enter presses the focused control as Space does (the toolkit's buttons answer Space only).
    function pressFromKeyboard(event) {
        if (!enabled) {
            event.accepted = false;
            return;
        }
        clicked();
    }
    Keys.onReturnPressed: (event) => pressFromKeyboard(event)
    Keys.onEnterPressed: (event) => pressFromKeyboard(event)

    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            name: control.iconName
            size: control.iconSize > 0 ? control.iconSize : 24
            width: size
            height: size
            color: control.enabled ? control.color : Theme.disabled
        }
    }

    background: Rectangle {
        radius: control.desktop ? 4 : width / 2
        color: !control.enabled ? "transparent"
             : control.desktop ? (control.down ? Theme.alpha(Theme.text, 0.04)
                                               : control.hovered ? Theme.alpha(Theme.text, 0.08) : "transparent")
             : (control.down || control.hovered || control.visualFocus) ? Theme.alpha(Theme.onSurface, 0.08)
                                                                         : "transparent"
        Behavior on color { ColorAnimation { duration: 180 } }
    }

    AppFocusRing {
        shown: control.visualFocus
        controlRadius: control.desktop ? 4 : control.side / 2
    }

    AppToolTip {
        text: control.tooltip
        visible: control.hasTooltip && control.tooltip.length > 0 && control.hovered
    }
}
