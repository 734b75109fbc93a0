import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Workbench.Widgets

// The project's video settings: a trigger chip naming the selected model that opens a drop-down with the video
// models on one side and the selected model's ratios and resolutions on the other. Inside the workbench's desktop
// scope the drop-down is a flyout that stays open while models are tried; elsewhere it is a menu under the trigger
// that a model choice closes.
Item {
    id: panel

    property VideoSettingsPanelModel model: null
    readonly property bool desktop: WorkbenchDesktopScope.inScope
    readonly property bool open: dropDown.opened
    readonly property bool canEdit: model !== null && model.canEdit

    enabled: canEdit
    implicitWidth: trigger.implicitWidth
    implicitHeight: trigger.implicitHeight

    function toggle() {
        if (!canEdit)
            return;
        // The desktop flyout ignores a second tap while it shows (the keyboard stays in it); the menu closes on it.
        if (dropDown.opened) {
            if (desktop)
                dropDown.forceActiveFocus(Qt.PopupFocusReason);
            else
                dropDown.close();
            return;
        }
        dropDown.open();
    }

    AppSelectTrigger {
        id: trigger
        objectName: "workbench-video-settings-trigger"
        maxWidth: 280
        text: panel.model ? panel.model.triggerText : ""
        semanticLabel: panel.model ? panel.model.triggerLabel : ""
        leadingIconName: "movie"
        hasAction: panel.canEdit
        open: panel.open
        onClicked: panel.toggle()
    }

    T.Popup {
        id: dropDown
        objectName: "workbench-video-settings-panel"
        y: trigger.height + 6
        x: 0
        padding: 0
        // 650 wide, narrowed only by a window that cannot hold it; near the window's right edge it moves left to
        // stay whole.
        width: panel.Window.width > 0 ? Math.min(650, panel.Window.width - 16) : 650
        margins: 8
        implicitHeight: content.implicitHeight
        // Escape reaches a popup only while it holds the focus; a press on the trigger is left to its tap.
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
        // The trigger gets the keyboard back with its focus ring where the keyboard had reached it.
        property bool triggerRing: false
        onAboutToShow: triggerRing = trigger.visualFocus === true
        onClosed: {
            if (panel.canEdit)
                trigger.forceActiveFocus(triggerRing ? Qt.TabFocusReason : Qt.PopupFocusReason);
        }

        background: Item {
            BoxShadow {
                target: surface
                color: Theme.alpha("black", 0.56)
                blurRadius: 20
                offsetY: 6
                radius: 4
            }
            Rectangle {
                id: surface
                anchors.fill: parent
                color: Theme.inputFill
                border.color: Theme.border
                border.width: 1
                radius: 4
            }
        }

        contentItem: Row {
            id: content
            padding: 14
            spacing: 14

            Column {
                id: settingsColumn
                width: 250
                spacing: 10

                SettingsSectionLabel { text: "视频模型" }
                Rectangle {
                    objectName: "workbench-video-settings-current-model"
                    width: parent.width
                    height: 42
                    radius: 4
                    color: Theme.surface
                    border.color: Theme.border
                    border.width: 1
                    clip: true
                    Rectangle {
                        width: 3
                        height: parent.height
                        color: Theme.gold
                    }
                    Text {
                        x: 14
                        width: parent.width - 14 - 30
                        anchors.verticalCenter: parent.verticalCenter
                        text: panel.model ? panel.model.modelName : ""
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.Bold
                        color: Theme.text
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    AppIcon {
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron_right"
                        size: 16
                        color: Theme.textMuted
                    }
                }

                SettingsSectionLabel { text: "画面比例" }
                Rectangle {
                    objectName: "workbench-video-settings-ratios"
                    width: parent.width
                    height: 58
                    radius: 4
                    color: "transparent"
                    border.color: Theme.border
                    border.width: 1
                    Row {
                        anchors.fill: parent
                        anchors.margins: 1
                        Repeater {
                            id: ratioTiles
                            model: panel.model ? panel.model.ratios : null
                            VideoSettingsRatioTile {
                                required property string value
                                required property string frame
                                required property bool selected
                                required property bool last
                                objectName: "workbench-video-settings-ratio-" + value
                                width: ratioTiles.count > 0 ? (parent.width) / ratioTiles.count : 0
                                height: parent.height
                                ratio: value
                                frameShape: frame
                                chosen: selected
                                divider: !last
                                hasAction: panel.canEdit
                                onClicked: panel.model.chooseRatio(value)
                            }
                        }
                    }
                }

                SettingsSectionLabel { text: "分辨率" }
                Row {
                    objectName: "workbench-video-settings-resolutions"
                    width: parent.width
                    spacing: 8
                    Repeater {
                        id: resolutionTiles
                        model: panel.model ? panel.model.resolutions : null
                        AppPressable {
                            id: resolutionTile
                            required property string value
                            required property bool selected
                            objectName: "workbench-video-settings-resolution-" + value
                            width: resolutionTiles.count > 0
                                   ? (parent.width - (resolutionTiles.count - 1) * 8) / resolutionTiles.count : 0
                            height: 34
                            radius: 4
                            semanticLabel: value
                            hasAction: panel.canEdit
                            Accessible.checkable: true
                            Accessible.checked: selected
                            onClicked: panel.model.chooseResolution(value)
                            Rectangle {
                                width: resolutionTile.width
                                height: resolutionTile.height
                                radius: 4
                                color: resolutionTile.selected ? Theme.alpha(Theme.gold, 0.16)
                                     : resolutionTile.hovered ? Theme.alpha(Theme.text, 0.06) : "transparent"
                                border.color: resolutionTile.selected ? Theme.gold : Theme.border
                                border.width: 1
                                Text {
                                    anchors.centerIn: parent
                                    text: resolutionTile.value
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 13
                                    font.weight: resolutionTile.selected ? Font.Bold : Font.Normal
                                    color: resolutionTile.selected ? Theme.gold : Theme.text
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                width: 1
                height: Math.max(settingsColumn.height, modelList.height)
                color: Theme.border
            }

            ListView {
                id: modelList
                objectName: "workbench-video-settings-model-list"
                AppVerticalWheel { flickable: modelList }
                width: dropDown.width - 2 * content.padding - settingsColumn.width - 1 - 2 * content.spacing
                height: Math.min(292, contentHeight)
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: panel.model ? panel.model.models : null
                delegate: AppPressable {
                    id: modelItem
                    required property string modelId
                    required property string name
                    required property string blurb
                    required property string label
                    required property bool current
                    objectName: "workbench-video-settings-model-" + modelId
                    width: ListView.view.width
                    radius: 4
                    semanticLabel: label
                    hasAction: panel.canEdit
                    Accessible.checkable: true
                    Accessible.checked: current
                    onClicked: {
                        panel.model.chooseModel(modelId);
                        if (!panel.desktop)
                            dropDown.close();
                    }
                    Item {
                        width: modelItem.width
                        height: Math.max(56, texts.implicitHeight + 16)
                        Rectangle {
                            anchors.fill: parent
                            radius: 4
                            color: modelItem.hovered ? Theme.alpha(Theme.text, 0.06) : "transparent"
                        }
                        AppIcon {
                            x: 10
                            y: 12
                            name: "auto_awesome"
                            size: 16
                            color: Theme.gold
                        }
                        Column {
                            id: texts
                            x: 36
                            width: parent.width - 36 - 34
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Text {
                                width: parent.width
                                text: modelItem.name
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                                font.weight: Font.Bold
                                color: Theme.text
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                            Text {
                                width: parent.width
                                text: modelItem.blurb
                                font.family: Theme.fontFamily
                                font.pixelSize: 11
                                color: Theme.textMuted
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                        AppIcon {
                            objectName: "workbench-video-settings-model-check"
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            visible: modelItem.current
                            name: "check"
                            size: 16
                            color: Theme.gold
                        }
                    }
                }
            }
        }
    }
}
