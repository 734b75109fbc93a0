import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets
import Mozhou.Workbench.Storyboard

// The shot player for a storyboard with a video, else its status (a spinner while it generates) while it has no
// cover, else the cover.
Item {
    id: preview

    property var editor: null
    readonly property string kind: editor ? editor.previewKind : "placeholder"

    StoryboardShotPlayer {
        objectName: "storyboard-detail-player"
        anchors.fill: parent
        visible: preview.kind === "player"
        player: preview.editor && preview.kind === "player" ? preview.editor.player : null
    }
    Item {
        objectName: "storyboard-detail-status-placeholder"
        anchors.fill: parent
        visible: preview.kind === "placeholder"
        AppSpinner {
            anchors.centerIn: parent
            width: 34
            height: 34
            visible: !!preview.editor && preview.editor.generating
            color: preview.editor ? preview.editor.statusColor : Theme.gold
        }
        AppIcon {
            anchors.centerIn: parent
            visible: !!preview.editor && !preview.editor.generating
            name: preview.editor ? preview.editor.statusIcon : ""
            size: 34
            color: preview.editor ? preview.editor.statusColor : Theme.textMuted
        }
    }
    WorkbenchAssetImage {
        objectName: "storyboard-detail-cover"
        anchors.fill: parent
        visible: preview.kind === "cover"
        imageUrl: preview.editor && visible ? preview.editor.coverUrl : ""
        fit: "cover"
        useCase: "preview"
    }
}
