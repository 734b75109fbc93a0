import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets

// The full-width add row under a narrow section: a large outline button framed by a dashed border.
Item {
    id: addRow

    property string label: ""

    signal added()

    objectName: "workbench-assets-mobile-add-row"
    implicitHeight: 82

    DashedTileBorderPainter {
        anchors.fill: parent
    }
    AppButton {
        objectName: "workbench-assets-mobile-add-row-button"
        anchors.centerIn: parent
        label: addRow.label
        iconName: "add"
        variant: "outline"
        size: "large"
        onClicked: addRow.added()
    }
}
