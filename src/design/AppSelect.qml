import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

// The plain select of narrow layouts: a compact field with a menu (a combo box in the desktop scope). Every
// choice, the current one included, is reported by chosen(value).
Item {
    id: select

    property var value: undefined
    property var options: []
    property string hint: ""
    property bool hasHandler: true
    // What the field shows when no option carries the value.
    property string emptyLabel: ""
    signal chosen(var value)

    readonly property bool desktop: WorkbenchDesktopScope.inScope
    readonly property alias model: selectModel
    readonly property bool open: menu.opened

    implicitWidth: desktop ? 200 : fieldRow.implicitWidth + 16
    implicitHeight: desktop ? 32 : 30

    Accessible.role: Accessible.ComboBox
    Accessible.name: hint

    // Whether the keyboard opened the menu: it then comes back to the field with the focus ring.
    property bool openedByKeyboard: false

    // A closed menu hands the focus to the window itself, so the next Tab would start over at the window's first
    // control: the field takes it back (a press that closed it from outside then moves it on, as presses do).
    function takeBackFocus() {
        if (press.visible && press.enabled)
            press.forceActiveFocus(select.openedByKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason);
    }

    AppSelectModel {
        id: selectModel
        mode: "plain"
        options: select.options
        value: select.value
        hasHandler: select.hasHandler
        // With no option carrying the value the field shows the caller's placeholder (by default nothing) rather
        // than a wrong label.
        emptyLabel: select.emptyLabel
        onChosen: (value) => select.chosen(value)
    }

    Rectangle {
        id: field
        objectName: "app-select-field"
        anchors.fill: parent
        color: select.desktop ? Theme.inputFill : Theme.surface
        border.color: Theme.border
        border.width: 1
        radius: select.desktop ? 4 : 8

        AppPressable {
            id: press
            objectName: "app-select-field-press"
            anchors.fill: parent
            radius: parent.radius
            semanticLabel: select.hint
            hasAction: selectModel.enabled
            pressedByEnter: false
            onClicked: menu.opened ? menu.close() : menu.open()

            Row {
                id: fieldRow
                x: 8
                height: field.height
                spacing: 0
                Text {
                    id: fieldText
                    objectName: "app-select-field-text"
                    // Its own width elsewhere: a binding to its own implicit width loops while the text lays out.
                    anchors.verticalCenter: parent.verticalCenter
                    text: selectModel.triggerText
                    font.family: Theme.fontFamily
                    font.pixelSize: select.desktop ? 13 : 12
                    color: selectModel.enabled ? "white" : Theme.disabled
                    elide: Text.ElideRight
                }
                // The desktop field gives the label its width, less the arrow's room.
                Binding {
                    target: fieldText
                    property: "width"
                    value: field.width - 40
                    when: select.desktop
                    restoreMode: Binding.RestoreBindingOrValue
                }
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: select.desktop ? "keyboard_arrow_down" : "arrow_drop_down"
                    size: select.desktop ? 16 : 24
                    color: selectModel.enabled ? "white" : Theme.disabled
                }
            }
        }
    }

    T.Popup {
        id: menu
        objectName: "app-select-plain-menu"
        y: select.height + 2
        padding: 4
        width: Math.max(select.width, menuColumn.implicitWidth + 8)
        implicitHeight: menuColumn.implicitHeight + 8
        // Escape reaches a popup only while it holds the focus.
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        onAboutToShow: select.openedByKeyboard = press.visualFocus
        onClosed: select.takeBackFocus()
        background: Rectangle { color: Theme.surface; radius: 8; border.width: select.desktop ? 1 : 0; border.color: Theme.border }
        contentItem: Column {
            id: menuColumn
            Repeater {
                model: selectModel.count
                AppPressable {
                    id: entry
                    required property int index
                    objectName: "app-select-plain-item-" + index
                    width: menuColumn.width
                    implicitWidth: Math.max(120, entryText.implicitWidth + 24)
                    radius: 4
                    semanticLabel: selectModel.labelAt(index)
                    hasAction: selectModel.enabled && selectModel.enabledAt(index)
                    onClicked: {
                        menu.close();
                        selectModel.choose(index);
                    }
                    Item {
                        width: entry.width
                        height: 32
                        Text {
                            id: entryText
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: selectModel.labelAt(entry.index)
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            color: selectModel.isSelected(entry.index) ? Theme.gold : Theme.text
                        }
                    }
                }
            }
        }
    }
}
