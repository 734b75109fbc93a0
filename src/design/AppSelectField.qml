import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

// The regular select: a pill trigger showing the chosen option, and a menu of the options (a desktop flyout
// inside the workbench's desktop scope). chosen(value) reports a choice; the caller then sets value.
Item {
    id: field

    property var value: undefined
    // [{value, label, enabled}]
    property var options: []
    property string hint: ""
    property bool hasHandler: true
    property string leadingIconName: ""
    property real maxWidth: 280
    property string emptyLabel: "暂无可选项"
    signal chosen(var value)

    property bool open: false
    readonly property bool desktop: WorkbenchDesktopScope.inScope
    readonly property alias model: selectModel
    readonly property T.Popup popup: desktop ? flyout : menu

    function toggle() {
        if (!selectModel.enabled) return;
        if (popup.opened) {
            popup.close();
            return;
        }
        selectModel.opened();
        if (desktop) flyout.triggerWidth = trigger.width;
        popup.open();
    }

    implicitWidth: trigger.implicitWidth
    implicitHeight: trigger.implicitHeight

    // Whether the keyboard opened the popup: it then comes back to the trigger with the focus ring.
    property bool openedByKeyboard: false

    // A closed popup hands the focus to the window itself, so the next Tab would start over at the window's first
    // control: the trigger takes it back (a press that closed it from outside then moves it on, as presses do).
    function takeBackFocus() {
        if (trigger.visible && trigger.enabled)
            trigger.forceActiveFocus(field.openedByKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason);
    }

    // The widest option label (at the selected weight), measured when a popup opens: rows take the popup's
    // width, so the popup cannot learn it from them.
    function widestLabel() {
        let widest = 0;
        for (let i = 0; i < selectModel.count; ++i) {
            labelMetrics.text = selectModel.labelAt(i);
            widest = Math.max(widest, Math.ceil(labelMetrics.advanceWidth));
        }
        return widest;
    }
    TextMetrics {
        id: labelMetrics
        font.family: Theme.fontFamily
        font.pixelSize: 13
        font.weight: Font.ExtraBold
    }

    AppSelectModel {
        id: selectModel
        mode: "field"
        options: field.options
        value: field.value
        hasHandler: field.hasHandler
        emptyLabel: field.emptyLabel
        onChosen: (value) => field.chosen(value)
    }

    AppSelectTrigger {
        id: trigger
        objectName: "app-select-trigger"
        width: Math.min(field.width > 0 ? field.width : implicitWidth, field.maxWidth)
        maxWidth: field.maxWidth
        text: selectModel.triggerText
        leadingIconName: field.leadingIconName
        semanticLabel: field.hint
        hasAction: selectModel.enabled
        open: field.open
        onClicked: field.toggle()
    }

    T.Popup {
        id: menu
        objectName: "app-select-menu"
        y: trigger.height + 6
        padding: 4
        // Row: 10 padding, 18 check slot, 8 gap, the label, 10 padding.
        property real widestRow: 0
        onAboutToShow: {
            widestRow = field.widestLabel() + 46;
            field.openedByKeyboard = trigger.visualFocus;
        }
        implicitWidth: Math.min(280, Math.max(trigger.width, widestRow)) + 8
        implicitHeight: menuColumn.implicitHeight + 8
        // Escape reaches a popup only while it holds the focus.
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        onOpened: field.open = true
        onClosed: {
            field.open = false;
            field.takeBackFocus();
        }

        background: Item {
            BoxShadow {
                target: menuSurface
                color: Theme.alpha("black", 0.56)
                blurRadius: 20
                offsetY: 6
                radius: 8
            }
            Rectangle {
                id: menuSurface
                anchors.fill: parent
                color: Theme.inputFill
                border.color: Theme.outline
                border.width: 1
                radius: 8
            }
        }
        contentItem: Column {
            id: menuColumn
            Repeater {
                model: selectModel.count
                AppSelectOptionRow {
                    required property int index
                    objectName: "app-select-option-" + index
                    width: menuColumn.width
                    label: selectModel.labelAt(index)
                    selected: selectModel.isSelected(index)
                    hasAction: selectModel.enabledAt(index)
                    onClicked: {
                        menu.close();
                        selectModel.choose(index);
                    }
                }
            }
        }
    }

    T.Popup {
        id: flyout
        objectName: "app-select-flyout"
        property real triggerWidth: 0
        // Item: 8 padding, 14 check, 8 gap, the label (at most 228), 8 padding.
        property real widestItem: 0
        onAboutToShow: {
            widestItem = Math.min(228, field.widestLabel()) + 38;
            field.openedByKeyboard = trigger.visualFocus;
        }
        readonly property var bounds: selectModel.flyoutBounds(triggerWidth)
        x: 0
        y: trigger.height + 6
        leftPadding: 6
        rightPadding: 6
        topPadding: 2
        bottomPadding: 2
        width: Math.max(bounds.minWidth, Math.min(bounds.maxWidth, widestItem + leftPadding + rightPadding))
        height: Math.min(bounds.maxHeight, flyoutList.contentHeight + topPadding + bottomPadding)
        // Escape reaches a popup only while it holds the focus.
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        onOpened: field.open = true
        onClosed: {
            field.open = false;
            field.takeBackFocus();
        }

        background: Item {
            BoxShadow {
                target: flyoutSurface
                color: Theme.alpha("black", 0.56)
                blurRadius: 20
                offsetY: 6
                radius: 8
            }
            Rectangle {
                id: flyoutSurface
                anchors.fill: parent
                color: Theme.inputFill
                border.color: Theme.border
                border.width: 1
                radius: 8
            }
        }
        contentItem: ListView {
            id: flyoutList
            AppVerticalWheel { flickable: flyoutList }
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: selectModel.count
            delegate: AppPressable {
                id: item
                required property int index
                objectName: "app-select-flyout-item-" + index
                width: flyoutList.width
                radius: 4
                semanticLabel: selectModel.labelAt(index)
                // Without a handler the items take no action.
                hasAction: selectModel.enabled && selectModel.enabledAt(index)
                onClicked: {
                    flyout.close();
                    selectModel.choose(index);
                }
                Row {
                    x: 8
                    height: 34
                    spacing: 8
                    Item {
                        width: 14
                        height: parent.height
                        AppIcon {
                            anchors.centerIn: parent
                            visible: selectModel.isSelected(item.index)
                            name: "check"
                            size: 14
                            color: Theme.gold
                        }
                    }
                    AppSelectOptionLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        label: selectModel.labelAt(item.index)
                        selected: selectModel.isSelected(item.index)
                        maxWidth: 228
                    }
                }
            }
        }
    }
}
