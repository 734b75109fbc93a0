pragma ComponentBehavior: Bound
import QtQuick
import Mozhou.Workbench.Preview

// One lane of the timeline: an item per clip, placed by the model (each clip's width, 1 px between neighbours).
Item {
    id: lane

    required property PreviewTimelineModel timeline
    required property var rows
    // "video", "voice" or "subtitle".
    required property string word
    property color fill: "#1C1915"

    objectName: "preview-timeline-lane-" + lane.word
    height: 32

    Repeater {
        model: lane.rows
        delegate: PreviewTimelineLaneItem {
            id: laneItem
            word: lane.word
            fill: lane.fill
            onClicked: lane.word === "video" ? lane.timeline.selectVideoItem(laneItem.storyboardId)
                                             : lane.timeline.selectDialogueItem(laneItem.storyboardId)
        }
    }
}
