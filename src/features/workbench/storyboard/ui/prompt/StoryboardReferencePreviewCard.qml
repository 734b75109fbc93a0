import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// The larger card above a reference tile: image, name and description; pinned, a remove button at its corner.
Item {
    id: card

    property string assetId: ""
    property string name: ""
    property string description: ""
    property string imageUrl: ""
    property string thumbnailUrl: ""
    property bool pinned: false
    readonly property bool desktop: WorkbenchDesktopScope.inScope

    signal remove()

    width: 154
    height: 190
    opacity: 0
    scale: 0.96
    transformOrigin: Item.Bottom
    // Each showing fades and grows the card in again.
    function play() {
        appear.stop();
        opacity = 0;
        scale = 0.96;
        appear.start();
    }
    Component.onCompleted: play()
    ParallelAnimation {
        id: appear
        NumberAnimation { target: card; property: "opacity"; from: 0; to: 1; duration: 140; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic }
        NumberAnimation { target: card; property: "scale"; from: 0.96; to: 1; duration: 140; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic }
    }

    BoxShadow {
        target: frame
        color: Theme.alpha("black", 0.5)
        blurRadius: 18
        offsetY: 8
        radius: frame.radius
    }
    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 8
        color: "#201D19"
        border.width: 1
        border.color: Theme.alpha("white", 0.2)
        clip: true
        WorkbenchAssetImage {
            anchors.fill: parent
            anchors.margins: 1
            imageUrl: card.imageUrl
            thumbnailUrl: card.thumbnailUrl
            fit: "cover"
            useCase: "original"
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: texts.height + 28
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Theme.alpha("black", 0.85) }
            }
        }
        Column {
            id: texts
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 8
            spacing: 2
            Text {
                width: parent.width
                text: card.name
                color: "white"
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.Black
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                visible: card.description.trim().length > 0
                text: card.description
                color: Theme.alpha("white", 0.66)
                font.family: Theme.fontFamily
                font.pixelSize: 10
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
            }
        }
    }

    AppIconButton {
        objectName: "storyboard-reference-remove-" + card.assetId
        visible: card.pinned
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 4
        size: 28
        iconSize: 16
        iconName: "close"
        tooltip: "删除资产引用"
        onClicked: card.remove()
        Rectangle {
            z: -1
            anchors.fill: parent
            radius: card.desktop ? 4 : 14
            visible: !card.desktop
            color: Theme.alpha("black", 0.62)
        }
    }
}
