import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// The workspace layout's body: a framed panel from 42 px down, the reference stack over its top edge, the expand
// toggle at (right 8, top 50), the prompt area (full width) from 104 px down to the generate bar at the bottom.
Item {
    id: workspace

    property PromptEditorController controller: null
    readonly property alias input: input

    Rectangle {
        objectName: "storyboard-prompt-body"
        y: 42
        width: parent.width
        height: Math.max(0, parent.height - 42)
        radius: 10
        color: "#1A1814"
        border.width: 1
        border.color: Theme.alpha("white", 0.08)
    }

    StoryboardReferenceStack {
        z: 5
        y: 0
        controller: workspace.controller
    }
    Binding {
        target: workspace.controller
        when: workspace.controller !== null
        property: "availableStackWidth"
        value: Math.max(0, workspace.width - 10)
    }

    PromptPanelIconButton {
        objectName: "storyboard-prompt-expand-toggle"
        z: 4
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 50
        readonly property bool expanded: workspace.controller ? workspace.controller.expanded : false
        label: expanded ? "收起提示词编辑器" : "展开提示词编辑器"
        iconName: expanded ? "close_fullscreen" : "open_in_full"
        onClicked: workspace.controller.toggleExpanded()
    }

    Item {
        objectName: workspace.controller && workspace.controller.hasStoryboard ? "storyboard-prompt-loaded-state"
                                                                               : "storyboard-prompt-empty-state"
        y: 104
        width: parent.width
        height: Math.max(0, parent.height - 104 - generateBar.height)

        StoryboardPromptInput {
            id: input
            objectName: "storyboard-prompt-editor"
            anchors.fill: parent
            // The text keeps clear of the panel's frame.
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            controller: workspace.controller
            focus: true
        }
    }

    ShotGenerateBar {
        id: generateBar
        x: 12
        width: parent.width - 24
        anchors.bottom: parent.bottom
        controller: workspace.controller
    }
}
