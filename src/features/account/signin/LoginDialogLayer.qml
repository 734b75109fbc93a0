import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Account

// The window's login dialog: put one in the window (anywhere, like the toast host). While its host has a form it
// shows the form centred over a dark barrier; a tap on the barrier or Escape closes it without signing in.
Item {
    id: dialogLayer

    required property LoginDialogHost host

    Component.onCompleted: host.toastContext = dialogLayer

    T.Popup {
        id: popup
        objectName: "login-dialog"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        dim: true
        focus: true
        padding: 0
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        // The Loader takes the form's size (a Loader given a size would impose it on the form instead).
        width: form.item ? form.item.width : 0
        height: form.item ? form.item.height : 0
        visible: dialogLayer.host.open
        background: null

        // The dialog opens with keyboard focus on its first field.
        onOpened: if (form.item) form.item.focusField("mobile")
        // Closed by the barrier or Escape (the form's own close and a sign-in take the form away first).
        onClosed: if (dialogLayer.host.open) dialogLayer.host.dismiss()

        T.Overlay.modal: Rectangle {
            objectName: "login-dialog-barrier"
            color: Theme.alpha("black", 0.72)
            Accessible.role: Accessible.Button
            Accessible.name: "关闭登录弹窗"
        }

        enter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180
                              easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic }
            NumberAnimation { property: "scale"; from: 0.98; to: 1; duration: 180
                              easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic }
        }
        exit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 180
                              easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOutCubic }
        }

        contentItem: Item {
            // The form loads by URL, so that its types load with the first sign-in rather than with the window.
            // Its controller is required: each activation hands the current one over (a source left from the last
            // one would hand over the controller that has gone), then both follow the host as before.
            Loader {
                id: form
                active: dialogLayer.host.form !== null
                onActiveChanged: load()
                Component.onCompleted: load()
                onLoaded: {
                    item.controller = Qt.binding(() => dialogLayer.host.form);
                    item.windowWidth = Qt.binding(() => popup.parent ? popup.parent.width : 1280);
                }
                function load() {
                    if (!active)
                        source = "";
                    else if (!item)
                        setSource("qrc:/Mozhou/Account/SmsLoginForm.qml", {
                            controller: dialogLayer.host.form,
                            windowWidth: popup.parent ? popup.parent.width : 1280
                        });
                }
            }
        }
    }
}
