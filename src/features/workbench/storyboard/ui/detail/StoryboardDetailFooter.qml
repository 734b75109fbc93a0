import QtQuick
import Mozhou.Design

// The detail's generate footer: the shot's video settings, then "生视频" with its price (78 high); below 600 the
// settings scroll sideways beside the button (68 high).
Rectangle {
    id: footer

    property var editor: null
    readonly property bool compact: width < 600

    objectName: "workbench-generation-footer"
    implicitHeight: compact ? 68 : 78
    color: "transparent"

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }
    Flickable {
        objectName: "storyboard-detail-footer-settings"
        anchors.left: parent.left
        anchors.leftMargin: footer.compact ? 12 : 24
        anchors.right: button.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        height: config.implicitHeight
        contentWidth: config.implicitWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        interactive: footer.compact && contentWidth > width
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        StoryboardVideoConfigEditor {
            id: config
            width: implicitWidth
            height: implicitHeight
            model: footer.editor ? footer.editor.videoConfig : null
        }
    }
    AppButton {
        id: button
        objectName: "storyboard-detail-generate-video"
        anchors.right: parent.right
        anchors.rightMargin: footer.compact ? 12 : 24
        anchors.verticalCenter: parent.verticalCenter
        variant: "primary"
        size: "medium"
        iconName: "videocam"
        label: footer.editor ? footer.editor.generateLabel : ""
        loading: footer.editor ? footer.editor.generateBusy : false
        hasAction: footer.editor ? footer.editor.generateEnabled : false
        onClicked: if (footer.editor) footer.editor.generate()
    }
}
