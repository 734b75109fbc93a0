pragma ComponentBehavior: Bound
import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Preview

// The episodes to choose from: a column of 30 high entries ("preview-episode-<id>"), or (compact) a 40 high strip of
// 92 wide entries 8 apart ("preview-mobile-episode-<id>"). The selected entry is drawn in the accent colour; a press
// chooses its episode, also when it is the selected one.
Item {
    id: selector

    property KeyedListModel entries: null
    property bool compact: false

    signal chosen(var episodeId)

    implicitHeight: compact ? 40 : list.contentHeight

    ListView {
        id: list
        AppVerticalWheel { flickable: list.orientation === ListView.Vertical ? list : null }
        // Reaches 3 past the selector on every side, inside its margins, so the focus ring is not cut.
        anchors.fill: parent
        anchors.margins: -3
        topMargin: 3
        bottomMargin: 3
        leftMargin: 3
        rightMargin: 3
        orientation: selector.compact ? ListView.Horizontal : ListView.Vertical
        spacing: selector.compact ? 8 : 4
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        model: selector.entries

        delegate: AppPressable {
            id: entry

            required property var episodeId
            required property string label
            required property bool selected
            required property string accessibleName

            objectName: (selector.compact ? "preview-mobile-episode-" : "preview-episode-") + episodeId
            width: selector.compact ? 92 : ListView.view.width - 6
            height: selector.compact ? 40 : 30
            radius: 6
            semanticLabel: accessibleName
            // Tab reaches it; a click leaves the keyboard with the page, whose Space plays and pauses.
            focusPolicy: Qt.TabFocus
            onClicked: selector.chosen(entry.episodeId)
            onActiveFocusChanged: if (activeFocus) ListView.view.positionViewAtIndex(index, ListView.Contain)

            required property int index

            Rectangle {
                anchors.fill: parent
                radius: 6
                color: entry.selected ? Theme.alpha(Theme.accent, 0.16) : Theme.raisedSurface
                border.width: 1
                border.color: entry.selected ? Theme.accent : Theme.border

                Text {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: selector.compact ? Text.AlignHCenter : Text.AlignLeft
                    text: entry.label
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.bold: entry.selected
                    color: entry.selected ? Theme.accent : Theme.text
                }
            }
        }
    }
}
