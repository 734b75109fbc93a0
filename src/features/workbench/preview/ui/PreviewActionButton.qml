import QtQuick
import Mozhou.Design

// One of the page's two actions: the outlined medium button, or (compact) a 44 high pressable with its icon and
// label side by side, at half opacity while it has no action. The compact control's key is `compactKey`.
Item {
    id: button

    property string label
    property string iconName
    property bool compact: false
    property bool hasAction: true
    property string compactKey
    readonly property Item control: compact ? compactControl : fullControl

    signal clicked()

    implicitWidth: compact ? compactRow.implicitWidth + 32 : fullControl.implicitWidth
    implicitHeight: compact ? 44 : fullControl.implicitHeight

    AppButton {
        id: fullControl
        anchors.fill: parent
        visible: !button.compact
        label: button.label
        iconName: button.iconName
        variant: "outline"
        size: "medium"
        hasAction: button.hasAction
        // Tab reaches it; a click leaves the keyboard with the page, whose Space plays and pauses.
        focusPolicy: Qt.TabFocus
        onClicked: button.clicked()
    }

    AppPressable {
        id: compactControl
        objectName: button.compactKey
        anchors.fill: parent
        visible: button.compact
        hasAction: button.hasAction
        semanticLabel: button.label
        focusPolicy: button.hasAction ? Qt.TabFocus : Qt.NoFocus
        radius: 20
        opacity: button.hasAction ? 1 : 0.5
        onClicked: button.clicked()

        Rectangle {
            anchors.fill: parent
            radius: 20
            color: Theme.raisedSurface
            border.width: 1
            border.color: Theme.border

            Row {
                id: compactRow
                anchors.centerIn: parent
                spacing: 6
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 23
                    height: 23
                    name: button.iconName
                    size: 23
                    color: Theme.text
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: button.label
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                    font.bold: true
                    color: Theme.text
                }
            }
        }
    }
}
