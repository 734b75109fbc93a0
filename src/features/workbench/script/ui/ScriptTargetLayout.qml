import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Script

// The wide step: the title, the composer and the inspiration gallery in one vertical scroll view, which asks for
// further inspirations as it nears its end.
Rectangle {
    id: layout

    property ScriptStepViewModel viewModel: null
    property bool canPick: false
    signal pickFileRequested()

    objectName: "workbench-script-target-layout"
    color: Theme.ink

    ScriptInspirationGridModel {
        id: gallery
        source: layout.viewModel ? layout.viewModel.inspirations : null
    }

    // A control reached by Tab below the fold scrolls into view.
    ScriptFocusReveal {
        flickable: scroll
        content: content
    }

    Flickable {
        id: scroll
        objectName: "workbench-script-target-scroll"
        AppVerticalWheel { flickable: scroll }
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 30 + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // Every scroll notification; the page controller ignores repeats while it loads.
        onContentYChanged: {
            if (!gallery.shown || contentHeight <= 0 || height <= 0)
                return;
            gallery.scrolled(Math.max(0, contentHeight - height), contentY);
        }

        Column {
            id: content
            x: 34
            y: 30
            width: scroll.width - 68

            Text {
                objectName: "workbench-script-target-title"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "请输入您的想法！"
                font.family: Theme.fontFamily
                font.pixelSize: 34
                font.weight: Font.ExtraBold
                lineHeightMode: Text.FixedHeight
                lineHeight: 39.44
                color: Theme.text
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 34 }
            ScriptStepPanel {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(980, parent.width)
                height: 228
                viewModel: layout.viewModel
                canPick: layout.canPick
                onPickFileRequested: layout.pickFileRequested()
            }
            Item { width: 1; height: 62; visible: gallery.shown }
            ScriptInspirationGrid {
                width: parent.width
                visible: gallery.shown
                gridModel: gallery
            }
        }
    }
}
