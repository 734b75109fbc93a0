import QtQuick
import Mozhou.Design

// An icon, a title and an optional explanation for an empty list.
AppStatusView {
    id: empty

    property string iconName: "inbox"
    readonly property string announcement: StatusText.emptyAnnouncement(title, description)

    compact: false
    visual: Component {
        AppIcon {
            name: empty.iconName
            size: 48
            color: Theme.mutedText
        }
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: announcement
}
