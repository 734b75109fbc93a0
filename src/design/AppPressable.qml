import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

// Turns any content into a pressable, focusable control that shrinks a little while pressed and grows a
// little under the pointer. hasAction false disables it.
T.AbstractButton {
    id: control

    property string semanticLabel
    property bool hasAction: true
    // false for a field-like control (a select's closed field): Enter goes on to the form around it.
    property bool pressedByEnter: true
    property real radius: 8
    default property alias content: holder.data

    signal focusChange(bool focused)

    readonly property bool effectivePressed: pressed && hasAction
    readonly property bool effectiveHovered: hovered && hasAction

    enabled: hasAction
    hoverEnabled: true
    focusPolicy: hasAction ? Qt.StrongFocus : Qt.NoFocus
    padding: 0
    implicitWidth: holder.implicitWidth
    implicitHeight: holder.implicitHeight
    scale: ButtonStyle.pressableScale(effectivePressed, effectiveHovered, hasAction)
    transformOrigin: Item.Center
    onActiveFocusChanged: control.focusChange(activeFocus)

    Accessible.role: Accessible.Button
    Accessible.name: semanticLabel

    // Enter presses the focused control as Space does (the toolkit's buttons answer Space only).
    function pressFromKeyboard(event) {
        if (!enabled || !pressedByEnter) {
            event.accepted = false;
            return;
        }
        clicked();
    }
    Keys.onReturnPressed: (event) => pressFromKeyboard(event)
    Keys.onEnterPressed: (event) => pressFromKeyboard(event)

    // Not on the software renderer: there each frame of the change draws the control's text at a scale of its own,
    // its glyphs rasterised afresh each time (half the CPU of a wheel notch over a list of cards under the pointer);
    // the 0.6 % step is taken at once.
    Behavior on scale {
        enabled: control.GraphicsInfo.api !== GraphicsInfo.Software
        NumberAnimation {
            duration: 160
            easing.type: Easing.Bezier
            easing.bezierCurve: Theme.easeOutCubic
        }
    }

    contentItem: Item {
        id: holder
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }

    // The ink highlight, contained in the surface; the focus ring around it (not a child of the control itself, whose
    // children are the content).
    background: Rectangle {
        radius: control.radius
        color: control.effectivePressed ? Theme.alpha(Theme.text, 0.10)
                                        : control.effectiveHovered || control.visualFocus ? Theme.alpha(Theme.text, 0.04)
                                                                                         : "transparent"
        Behavior on color { ColorAnimation { duration: 160 } }

        AppFocusRing {
            shown: control.visualFocus
            controlRadius: control.radius
        }
    }
}
