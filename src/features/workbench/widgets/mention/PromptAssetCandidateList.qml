import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

// The scrolling candidates of the page the picker shows; asks for the next page within 48 px of its end and shows
// a loading row meanwhile.
ListView {
    id: list
    AppVerticalWheel { flickable: list }

    required property PromptAssetPickerModel pickerModel
    property int highlightedIndex: 0

    signal candidateSelected(string refKey)
    signal candidateHighlighted(int index)

    objectName: "prompt-asset-candidate-list-" + pickerModel.shownSource
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: pickerModel.rows

    onContentYChanged: pickerModel.scrolled(contentY - originY, contentHeight, height)
    onHighlightedIndexChanged: {
        if (highlightedIndex >= 0 && highlightedIndex < count)
            positionViewAtIndex(highlightedIndex, ListView.Contain)
    }

    // Another source is another list: it starts at the top.
    Connections {
        target: list.pickerModel
        function onShownSourceChanged() { list.positionViewAtBeginning() }
    }

    delegate: Item {
        id: row

        required property int index
        required property string refKey
        required property string name
        required property string description
        required property string imageUrl

        objectName: "prompt-asset-candidate-" + refKey
        width: ListView.view.width
        height: 48

        Accessible.role: Accessible.ListItem
        Accessible.name: name
        Accessible.selected: row.index === list.highlightedIndex

        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            radius: 6
            color: row.index === list.highlightedIndex ? Theme.alpha(Theme.gold, 0.16) : "transparent"
        }

        AppImage {
            id: thumbnail
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            url: row.imageUrl
            fit: "cover"
            decodeWidth: 64
            decodeHeight: 64
            fallback: Rectangle { color: Theme.raisedSurface; radius: 4 }
        }

        Column {
            anchors.left: thumbnail.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                text: row.name
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.text
            }
            Text {
                width: parent.width
                visible: row.description.length > 0
                text: row.description
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: 11
                color: Theme.textMuted
            }
        }

        HoverHandler {
            onHoveredChanged: if (hovered) list.candidateHighlighted(row.index)
        }
        TapHandler {
            onTapped: list.candidateSelected(row.refKey)
        }
    }

    footer: Item {
        objectName: "prompt-asset-candidates-loading-more"
        width: list.width
        height: list.pickerModel.loadingMore ? 42 : 0
        visible: list.pickerModel.loadingMore
        AppSpinner {
            anchors.centerIn: parent
            width: 18
            height: 18
        }
    }
}
