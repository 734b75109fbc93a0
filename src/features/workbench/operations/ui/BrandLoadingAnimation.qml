import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Operations

// The brand word, a gold shimmer line, the caption and three pulsing dots. Everything drawn comes from the model.
// The motion runs only while the animation is on screen: a hidden scrim (a card that is not busy, a step that is not
// shown) would otherwise keep the window drawing frames for ever.
Item {
    id: root

    readonly property bool animating: brand.running && root.visible

    property string caption: ""
    property bool compact: false
    readonly property alias model: brand

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    BrandLoadingAnimationModel {
        id: brand
        compact: root.compact
    }

    NumberAnimation {
        target: brand
        property: "shimmerValue"
        from: 0
        to: 1
        duration: brand.shimmerDuration
        loops: Animation.Infinite
        running: root.animating
    }

    NumberAnimation {
        target: brand
        property: "dotsValue"
        from: 0
        to: 1
        duration: brand.dotsDuration
        loops: Animation.Infinite
        running: root.animating
    }

    Column {
        id: column
        anchors.centerIn: parent

        Text {
            objectName: "workbench-brand-word"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "墨舟"
            color: "#F4F0E6"
            font.pixelSize: brand.brandFontSize
            font.weight: Font.Bold
            font.letterSpacing: brand.brandLetterSpacing
        }

        Item { width: 1; height: brand.brandGap }

        BrandShimmerPainter {
            objectName: "workbench-brand-shimmer-line"
            anchors.horizontalCenter: parent.horizontalCenter
            width: brand.lineWidth
            height: brand.lineHeight
            progress: brand.shimmerProgress
        }

        Item { width: 1; height: brand.lineGap }

        Text {
            objectName: "workbench-brand-caption"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.caption
            color: "#B9B1A3"
            font.pixelSize: brand.captionFontSize
        }

        Item { width: 1; height: brand.captionGap }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: brand.dotGap

            Repeater {
                model: 3

                Rectangle {
                    required property int index
                    objectName: "workbench-brand-dot-" + index
                    width: brand.dotDiameter
                    height: brand.dotDiameter
                    radius: width / 2
                    color: "#C9A56A"
                    scale: brand.dotScales[index]
                    opacity: brand.dotOpacities[index]
                }
            }
        }
    }
}
