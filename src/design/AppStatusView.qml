import QtQuick
import Mozhou.Design

// The shared layout of the loading, empty and error states: a centred column of a visual, a title, a
// description and an action.
Item {
    id: view

    property Component visual: null
    property string title: ""
    property string description: ""
    property string actionLabel: ""
    property bool hasAction: false
    property bool isError: false
    property bool compact: false
    signal action()

    readonly property string shownTitle: StatusText.shown(title)
    readonly property string shownDescription: StatusText.shown(description)
    readonly property bool showsAction: NoticeStyle.showsAction(actionLabel, hasAction)

    implicitWidth: column.implicitWidth + 48
    implicitHeight: column.implicitHeight + 48
    // A compact view takes only its content's height.
    height: compact ? implicitHeight : (parent ? parent.height : implicitHeight)
    width: parent ? parent.width : implicitWidth

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(implicitWidth, view.width - 48)
        spacing: 0

        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: view.visual
        }
        Item { width: 1; height: titleText.visible ? 16 : 0 }
        Text {
            id: titleText
            objectName: "app-status-title"
            visible: view.shownTitle.length > 0
            width: Math.min(implicitWidth, view.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: view.shownTitle
            font.family: Theme.fontFamily
            font.pixelSize: 12
            lineHeightMode: Text.FixedHeight
            lineHeight: Math.round(font.pixelSize * 1.5)
            color: Theme.text
            wrapMode: Text.Wrap
            // A failure is announced as soon as it shows.
            Accessible.role: view.isError ? Accessible.AlertMessage : Accessible.StaticText
            Accessible.name: view.shownTitle
        }
        Item { width: 1; height: descriptionText.visible ? 8 : 0 }
        Text {
            id: descriptionText
            objectName: "app-status-description"
            visible: view.shownDescription.length > 0
            width: Math.min(implicitWidth, view.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: view.shownDescription
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.mutedText
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: actionButton.visible ? 20 : 0 }
        AppButton {
            id: actionButton
            objectName: "app-status-action"
            visible: view.showsAction
            anchors.horizontalCenter: parent.horizontalCenter
            label: view.actionLabel
            variant: "secondary"
            size: "medium"
            onClicked: view.action()
        }
    }
}
