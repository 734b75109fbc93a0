import QtQuick
import Mozhou.Design
import Mozhou.Workbench

// A step whose screen is not built yet: names the step.
Rectangle {
    id: placeholder
    objectName: "workbench-step-placeholder-" + step

    required property WorkbenchPage page
    property int step: 1
    property bool active: false

    color: Theme.ink
    Text {
        anchors.centerIn: parent
        text: placeholder.page.stepTitle(placeholder.step)
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 16
    }
}
