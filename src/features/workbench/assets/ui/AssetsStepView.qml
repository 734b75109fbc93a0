import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets

// The body of step 2: the layout with the step's models; the page gives the copy history and the file picker.
AssetsStepLayout {
    id: view
    objectName: "workbench-assets-step-view"
}
