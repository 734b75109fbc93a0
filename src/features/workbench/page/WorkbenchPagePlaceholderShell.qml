import QtQuick
import QtQuick.Layouts
import Mozhou.Design
import Mozhou.Workbench

// The least shell the page needs until the desktop shell lands: the title field, the four steps and the step
// stack, which keeps the screen of every visited step alive and shows only the current one.
Item {
    id: shell
    objectName: "workbench-placeholder-shell"

    required property WorkbenchPage page
    property Component stepView

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12

            AppButton {
                objectName: "workbench-back-home"
                label: "返回首页"
                variant: "text"
                onClicked: shell.page.backToHome()
            }
            Text {
                objectName: "workbench-title"
                Layout.fillWidth: true
                text: shell.page.controller && shell.page.controller.projectionStore
                      ? shell.page.controller.projectionStore.header.title : ""
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Repeater {
                model: [1, 2, 3, 4]
                delegate: AppButton {
                    required property int modelData
                    objectName: "workbench-step-" + modelData
                    label: shell.page.stepTitle(modelData)
                    variant: shell.page.currentStep === modelData ? "primary" : "secondary"
                    size: "small"
                    onClicked: shell.page.goToStep(modelData)
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: shell.page.currentStep - 1
            Repeater {
                model: [1, 2, 3, 4]
                delegate: Loader {
                    id: stepLoader
                    required property int modelData
                    active: shell.page.visitedSteps.indexOf(modelData) >= 0
                    sourceComponent: shell.stepView
                    onLoaded: {
                        item.step = modelData
                        item.active = Qt.binding(() => shell.page.currentStep === stepLoader.modelData)
                    }
                }
            }
        }
    }
}
