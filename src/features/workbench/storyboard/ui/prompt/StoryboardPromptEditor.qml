import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// The prompt editor of one storyboard in either layout of its controller: "workspace" (the desktop panel with its
// header and the compact workspace, collapsed or expanded) or "detailDialog" (the reference row over the input).
FocusScope {
    id: promptEditor

    property PromptEditorController controller: null
    readonly property bool detail: controller !== null && controller.layout === "detailDialog"

    // Only the layout shown exists, with its one input.
    Loader {
        anchors.fill: parent
        focus: true
        sourceComponent: promptEditor.detail ? detailLayout : workspaceLayout
    }

    Component {
        id: workspaceLayout
        Rectangle {
            objectName: "workbench-storyboard-prompt-panel"
            radius: 4
            color: "#1D1A16"
            border.width: 1
            border.color: Theme.alpha("white", 0.1)

            BoxShadow {
                z: -1
                target: parent
                color: Theme.alpha("black", 0.35)
                blurRadius: 16
                offsetY: 6
                radius: 4
            }

            Row {
                id: header
                x: 16
                height: 54
                spacing: 8
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "videocam"
                    size: 18
                    width: 18
                    height: 18
                    color: Theme.gold
                }
                Text {
                    objectName: "storyboard-prompt-title"
                    anchors.verticalCenter: parent.verticalCenter
                    text: promptEditor.controller ? promptEditor.controller.headerTitle : "分镜"
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.bold: true
                }
            }

            Item {
                id: area
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 12
                anchors.topMargin: 0
                readonly property real collapsed: promptEditor.controller ? promptEditor.controller.collapsedHeight(height)
                                                                    : Math.min(height, 216)
                readonly property real expanded: promptEditor.controller ? promptEditor.controller.expandedHeight(height) : collapsed
                readonly property bool isExpanded: promptEditor.controller ? promptEditor.controller.expanded : false

                CompactPromptWorkspace {
                    id: compact
                    objectName: area.isExpanded ? "storyboard-prompt-expanded" : "storyboard-prompt-collapsed"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: area.isExpanded ? area.expanded : area.collapsed
                    Behavior on height {
                        NumberAnimation { duration: 220; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic }
                    }
                    controller: promptEditor.controller
                    focus: true
                }
            }
        }
    }

    Component {
        id: detailLayout
        Column {
            objectName: "storyboard-detail-prompt-layout"
            spacing: 10

            ListView {
                id: strip
                width: parent.width
                height: promptEditor.controller && promptEditor.controller.referenceCount > 0 ? 96 : 0
                visible: height > 0
                orientation: ListView.Horizontal
                spacing: 10
                clip: true
                model: promptEditor.controller ? promptEditor.controller.references : null
                delegate: Item {
                    required property string assetId
                    required property string name
                    required property string imageUrl
                    required property string thumbnailUrl
                    required property string kindBadge
                    width: 67
                    height: 96
                    StoryboardDetailReferenceTile {
                        anchors.verticalCenter: parent.verticalCenter
                        assetId: parent.assetId
                        name: parent.name
                        imageUrl: parent.imageUrl
                        thumbnailUrl: parent.thumbnailUrl
                        kindBadge: parent.kindBadge
                    }
                }
            }

            Rectangle {
                objectName: "storyboard-detail-prompt-surface"
                width: parent.width
                height: parent.height - (strip.visible ? strip.height + parent.spacing : 0)
                radius: 8
                color: "#1A1814"
                border.width: 1
                border.color: Theme.alpha("white", 0.08)

                StoryboardPromptInput {
                    objectName: "storyboard-prompt-editor"
                    anchors.fill: parent
                    anchors.margins: 12
                    controller: promptEditor.controller
                    focus: true
                }
            }
        }
    }
}
