import QtQuick
import Mozhou.Design

// The real-name state as a badge; pressing it opens the real-name dialog.
AppPressable {
    id: badge

    property string label
    property string tone: "warning"
    property string accessibleLabel

    radius: 14
    semanticLabel: accessibleLabel

    AppBadge {
        label: badge.label
        tone: badge.tone
        size: "medium"
    }
}
