import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Preview

// The preview page's timeline card: the zoom toolbar (wide layout), the lane names, and the ruler, the video,
// dubbing and subtitle lanes and the playhead in a horizontally scrolled viewport. A press or drag on the lanes
// seeks, the wheel pans (Ctrl or Meta: zooms around the pointer), two fingers pinch. Tab or a click focuses it:
// Left and Right move the playhead by 1 s, with Shift to the previous or next clip start, "+" and "-" zoom.
Rectangle {
    id: root

    required property PreviewTimelineModel model
    property bool showToolbar: false
    property real labelWidth: 56
    readonly property int laneHeight: 32
    readonly property int rulerHeight: 28

    objectName: "preview-timeline"
    color: "black"
    implicitHeight: root.showToolbar ? 190 : 218

    PreviewTimelineToolbar {
        id: toolbar
        visible: root.showToolbar
        width: root.width
        height: visible ? 34 : 0
        labelWidth: root.labelWidth
        zoomLabel: root.model.zoomLabel
        onZoomInTapped: root.model.zoomIn()
        onZoomOutTapped: root.model.zoomOut()
    }

    Item {
        id: body

        objectName: "preview-timeline-body"
        anchors.top: toolbar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        activeFocusOnTab: true
        Accessible.role: Accessible.Slider
        Accessible.name: "时间轴"

        Keys.onPressed: (event) => {
            const shift = (event.modifiers & Qt.ShiftModifier) !== 0;
            if (event.key === Qt.Key_Left || event.key === Qt.Key_Right) {
                const direction = event.key === Qt.Key_Left ? -1 : 1;
                if (shift)
                    root.model.jumpToClipStart(direction);
                else
                    root.model.stepPlayhead(direction);
                event.accepted = true;
            } else if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal) {
                root.model.zoomIn();
                event.accepted = true;
            } else if (event.key === Qt.Key_Minus || event.key === Qt.Key_Underscore) {
                root.model.zoomOut();
                event.accepted = true;
            }
        }

        Column {
            id: labels
            width: root.labelWidth
            Item {
                width: 1
                height: root.rulerHeight
            }
            PreviewTimelineLaneLabel {
                width: labels.width
                text: "视频"
            }
            PreviewTimelineLaneLabel {
                width: labels.width
                text: "配音"
            }
            PreviewTimelineLaneLabel {
                width: labels.width
                text: "字幕"
            }
        }

        Item {
            id: viewport

            objectName: "preview-timeline-viewport"
            x: root.labelWidth
            width: Math.max(0, body.width - root.labelWidth)
            height: root.rulerHeight + 3 * root.laneHeight

            Flickable {
                id: scroller

                objectName: "preview-timeline-scroll-view"
                anchors.fill: parent
                contentWidth: Math.max(width, root.model.contentWidth)
                contentHeight: height
                // One pointer seeks rather than scrolls; the wheel and the drag's edges scroll it.
                interactive: false
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.DragAndOvershootBounds
                clip: true
                onContentXChanged: root.model.setViewport(contentX, width)
                onWidthChanged: root.model.setViewport(contentX, width)

                PreviewTimelinePointerArea {
                    id: content

                    objectName: "preview-timeline-content"
                    width: scroller.contentWidth
                    height: scroller.height
                    clip: true
                    gestures: root.model.gestures
                    onPressed: body.forceActiveFocus(Qt.MouseFocusReason)

                    Column {
                        PreviewTimelineRuler {
                            width: content.width
                            ticks: root.model.ruler
                        }
                        PreviewTimelineLane {
                            width: content.width
                            timeline: root.model
                            rows: root.model.videoLane
                            word: "video"
                            fill: "#1C1915"
                        }
                        PreviewTimelineLane {
                            width: content.width
                            timeline: root.model
                            rows: root.model.voiceLane
                            word: "voice"
                            fill: "#2A2620"
                        }
                        PreviewTimelineLane {
                            width: content.width
                            timeline: root.model
                            rows: root.model.subtitleLane
                            word: "subtitle"
                            fill: "#5E4A28"
                        }
                    }

                    PreviewTimelinePlayhead {
                        position: root.model.playheadX
                        height: content.height
                    }
                }
            }
        }

        AppFocusRing {
            shown: body.activeFocus
            controlRadius: 4
            outset: 3
        }
    }

    Component.onCompleted: {
        root.model.gestures.attach(content, viewport, scroller);
        root.model.setViewport(scroller.contentX, scroller.width);
    }
}
