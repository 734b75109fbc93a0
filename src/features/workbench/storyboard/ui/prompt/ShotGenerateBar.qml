import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// The bottom bar of the compact workspace: the shot's compact video settings taking the free width, then the
// generate button with its price and circle (a ring while busy or while the quote loads, else an up arrow). In a
// narrow panel, where the settings would not fit beside the button even squeezed, they take a row of their own
// above it.
Item {
    id: bar

    property PromptEditorController controller: null
    readonly property bool stacked: width - button.width - 10 < config.minimumWidth

    height: stacked ? 88 : 48

    Flickable {
        id: settings
        anchors.left: parent.left
        anchors.right: bar.stacked ? parent.right : button.left
        anchors.rightMargin: bar.stacked ? 0 : 10
        anchors.top: parent.top
        height: bar.stacked ? 40 : 48
        clip: true
        contentWidth: config.width
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        enabled: bar.controller ? bar.controller.hasStoryboard : false
        // The shot's video model and duration, compact.
        StoryboardVideoConfigEditor {
            id: config
            anchors.verticalCenter: parent.verticalCenter
            width: implicitWidth
            height: implicitHeight
            availableWidth: settings.width
            model: bar.controller ? bar.controller.videoConfig : null
        }
    }

    AppPressable {
        id: button
        objectName: "storyboard-prompt-generate-video"
        readonly property bool busy: bar.controller ? bar.controller.generateBusy : false
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        width: content.implicitWidth + 16
        height: 40
        radius: 20
        semanticLabel: bar.controller ? bar.controller.generateTooltip : "请先选择分镜"
        hasAction: bar.controller ? bar.controller.hasGenerateRunner : false
        onClicked: bar.controller.generate()

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            opacity: bar.controller && !bar.controller.generateDimmed ? 1 : 0.52
            Behavior on opacity { NumberAnimation { duration: 160 } }
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "auto_awesome"
                size: 14
                width: 14
                height: 14
                color: Theme.gold
            }
            Text {
                objectName: "storyboard-prompt-generate-price"
                anchors.verticalCenter: parent.verticalCenter
                text: bar.controller ? bar.controller.generatePriceText : "--"
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Rectangle {
                width: 34
                height: 34
                radius: 17
                color: "#F1EBDD"
                AppSpinner {
                    objectName: "storyboard-prompt-generate-spinner"
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    color: "#1A1713"
                    visible: bar.controller ? bar.controller.generateSpinning : false
                }
                AppIcon {
                    objectName: "storyboard-prompt-generate-arrow"
                    anchors.centerIn: parent
                    name: "arrow_upward"
                    size: 18
                    width: 18
                    height: 18
                    color: "#1A1713"
                    visible: bar.controller ? !bar.controller.generateSpinning : true
                }
            }
        }

        AppToolTip {
            visible: button.hovered
            text: bar.controller ? bar.controller.generateTooltip : "请先选择分镜"
        }
    }
}
