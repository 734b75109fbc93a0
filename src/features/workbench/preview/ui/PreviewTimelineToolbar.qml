import QtQuick
import Mozhou.Design

// The zoom toolbar of the wide layout: zoom out, the zoom, zoom in; aligned with the lanes.
Item {
    id: toolbar

    property real labelWidth: 56
    property string zoomLabel: ""
    signal zoomInTapped()
    signal zoomOutTapped()

    objectName: "preview-timeline-toolbar"
    height: 34

    Row {
        x: toolbar.labelWidth
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        PreviewTimelineZoomButton {
            objectName: "preview-timeline-zoom-out"
            glyph: "remove"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: toolbar.zoomOutTapped()
        }
        Text {
            objectName: "preview-timeline-zoom-label"
            anchors.verticalCenter: parent.verticalCenter
            text: toolbar.zoomLabel
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.weight: 700
        }
        PreviewTimelineZoomButton {
            objectName: "preview-timeline-zoom-in"
            glyph: "add"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: toolbar.zoomInTapped()
        }
    }
}
