import QtQuick
import QtQuick.Controls.Basic
import Mozhou.Design
import Mozhou.Workbench.Preview

// The volume panel: a translucent dark pill, 132 wide, holding the slider from 0 to 1 at the current volume.
Rectangle {
    id: panel

    required property PreviewClipPlayerModel model

    objectName: "preview-player-volume-panel"
    width: 132
    height: 32
    radius: 16
    color: Qt.rgba(0, 0, 0, 0.72)
    // Seen over the black bars beside a picture too.
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.12)

    Slider {
        id: slider
        objectName: "preview-player-volume-slider"
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        from: 0
        to: 1
        value: panel.model.volume
        focusPolicy: Qt.StrongFocus
        Accessible.name: panel.model.volumeLabel
        onMoved: panel.model.changeVolume(slider.value)

        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + (slider.availableHeight - height) / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: Qt.rgba(1, 1, 1, 0.3)

            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: "white"
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + (slider.availableHeight - height) / 2
            width: 14
            height: 14
            radius: 7
            color: slider.pressed ? Theme.goldLight : "white"
        }

        AppFocusRing {
            shown: slider.visualFocus
            controlRadius: 8
            outset: 2
        }
    }
}
