import QtQuick
import Mozhou.Design
import Mozhou.Home

// The window's inspiration detail: a full-window dialog over everything but the sign-in dialog, open while the host
// holds a view. Escape and the close button close it through the host.
Item {
    id: detailLayer

    property InspirationDetailHost host: null
    readonly property var view: host ? host.view : null

    onViewChanged: {
        if (view)
            dialog.open();
        else
            dialog.close();
    }

    AppFullScreenDialog {
        id: dialog
        objectName: "inspiration-detail-dialog"
        backgroundColor: Theme.ink
        onClosed: if (detailLayer.host && detailLayer.host.view) detailLayer.host.close()

        // By URL: the detail's types load when a work is first opened, not with the window.
        Loader {
            id: detailView
            anchors.fill: parent
            active: detailLayer.view !== null
            source: "qrc:/Mozhou/Home/InspirationDetailView.qml"
            onLoaded: item.view = Qt.binding(() => detailLayer.view)
        }
        Connections {
            target: detailView.item
            function onCloseRequested() { detailLayer.host.close() }
        }
    }
}
