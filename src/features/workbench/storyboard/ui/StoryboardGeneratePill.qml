import QtQuick
import Mozhou.Design

// The gold "生视频" pill of a selected card: the action's label, and its price when the pill has room for it.
AppPressable {
    id: pill

    property string label: "生视频"
    property string priceLabel: ""
    property bool busy: false

    readonly property bool showsPrice: priceLabel.length > 0 && width >= 104
    readonly property bool numericPrice: /^\d+(?:\.\d+)?$/.test(priceLabel)

    semanticLabel: priceLabel.length > 0 ? label + " " + priceLabel : label
    implicitHeight: 32
    opacity: hasAction ? 1 : 0.52

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.gold
        Row {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 9
            anchors.right: parent.right
            anchors.rightMargin: 9
            spacing: 4
            clip: true
            Text {
                text: pill.busy ? "…" : "▶"
                color: "#1A1713"
                font.pixelSize: 11
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "storyboard-card-generate-label"
                text: pill.busy ? "提交中..." : "生视频"
                color: "#1A1713"
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: 800
                anchors.verticalCenter: parent.verticalCenter
            }
            Item {
                width: pill.showsPrice ? 2 : 0
                height: 1
            }
            Text {
                visible: pill.showsPrice && pill.numericPrice
                text: "✦"
                color: "#1A1713"
                font.pixelSize: 11
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "storyboard-card-generate-price"
                visible: pill.showsPrice
                text: pill.priceLabel
                color: "#1A1713"
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: 800
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
