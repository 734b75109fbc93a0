import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

// The labelled button: variants primary, secondary, outline, danger, text; sizes small, medium, large.
// hasAction false (no action) or loading disables it.
T.Button {
    id: control

    property string label
    property string iconName: ""
    property string variant: "primary"
    property string size: "medium"
    property bool hasAction: true
    property bool loading: false
    property string loadingIndicatorKey: ""

    readonly property bool desktop: WorkbenchDesktopScope.inScope
    readonly property bool actionable: ButtonStyle.enabled(hasAction, loading)
    readonly property var metrics: ButtonStyle.metrics(size, desktop)
    readonly property bool effectiveHovered: hovered && actionable
    readonly property var colors: ButtonStyle.colors(variant, actionable, down, effectiveHovered, desktop)
    readonly property real nudge: ButtonStyle.nudge(effectiveHovered, actionable, desktop) * width

    enabled: actionable
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    text: label
    leftPadding: metrics.paddingHorizontal
    rightPadding: metrics.paddingHorizontal
    topPadding: metrics.paddingVertical
    bottomPadding: metrics.paddingVertical
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(metrics.minHeight, implicitContentHeight + topPadding + bottomPadding)

    Accessible.role: Accessible.Button
    Accessible.name: label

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

    transform: Translate {
        x: control.nudge
        Behavior on x {
            NumberAnimation {
                duration: 180
                easing.type: Easing.Bezier
                easing.bezierCurve: Theme.easeOutCubic
            }
        }
    }

    background: Rectangle {
        objectName: "app-button-background"
        radius: control.metrics.radius
        color: control.colors.background
        border.width: control.colors.outline.a > 0 ? 1 : 0
        border.color: control.colors.outline
        Behavior on color { ColorAnimation { duration: 180 } }

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.colors.overlay
            visible: color.a > 0
        }
    }

    AppFocusRing {
        shown: control.visualFocus
        controlRadius: control.metrics.radius
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        // The label's line box is its size, so that the size table's heights hold.
        implicitHeight: Math.max(control.metrics.labelSize, leading.visible ? control.metrics.iconSize : 0)

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            // Shrinks the content rather than cutting it when the button is narrower than its content.
            scale: row.implicitWidth > 0 ? Math.min(1, parent.width / row.implicitWidth) : 1

            Item {
                id: leading
                objectName: control.loading ? control.loadingIndicatorKey : ""
                readonly property bool showSpinner: control.loading
                visible: showSpinner || control.iconName.length > 0
                width: control.metrics.iconSize
                height: control.metrics.iconSize
                anchors.verticalCenter: parent.verticalCenter

                AppSpinner {
                    objectName: "app-button-spinner"
                    anchors.fill: parent
                    visible: leading.showSpinner
                    strokeWidth: 2
                    // The theme's spinner colour in both looks, also on the disabled fill of a loading button.
                    color: Theme.primary
                }
                AppIcon {
                    anchors.fill: parent
                    visible: !leading.showSpinner
                    name: control.iconName
                    size: control.metrics.iconSize
                    color: control.colors.label
                }
            }

            Text {
                objectName: "app-button-label"
                anchors.verticalCenter: parent.verticalCenter
                // The desktop look shows the progress ring instead of the label while loading.
                visible: !(control.desktop && control.loading)
                text: control.label
                font.family: Theme.fontFamily
                font.pixelSize: control.metrics.labelSize
                font.weight: control.metrics.labelWeight
                color: control.colors.label
                elide: Text.ElideRight
                Behavior on color { ColorAnimation { duration: 180 } }
            }
        }
    }
}
