import QtQuick
import QtQuick.Templates as T
import Mozhou.Design

// One project of the user: the cover over a 66-high information block. "myDramas": the name, the state badge and
// the step progress, with the card menu (rename, delete) when the grid offers it; "profileWorks": the name, the
// episode count and the update time, no menu.
AppPressable {
    id: card

    property string variant: "myDramas"
    property string name
    property string coverUrl
    property bool completed: false
    property string stepText
    property string updatedText
    property string episodeText
    property bool deleteEnabled: false
    property bool renameEnabled: false
    signal renameRequested()
    signal deleteRequested()

    semanticLabel: name + "，编辑作品"
    radius: 12
    implicitWidth: 0
    implicitHeight: 0

    Rectangle {
        width: card.width
        height: card.height
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        clip: true

        AppImage {
            objectName: "drama-cover"
            x: 1
            y: 1
            width: parent.width - 2
            height: parent.height - 66 - 1
            url: card.coverUrl
            fit: "cover"
            decodeWidth: Math.ceil(width * pixelRatio)
            decodeHeight: Math.ceil(height * pixelRatio)
            fallback: Component {
                Rectangle {
                    objectName: "drama-cover-placeholder"
                    color: Theme.ink
                    Image {
                        objectName: "drama-cover-placeholder-icon"
                        anchors.centerIn: parent
                        width: 48
                        height: 48
                        source: "qrc:/assets/images/common/drama_cover_placeholder_icon.png"
                        fillMode: Image.PreserveAspectFit
                    }
                }
            }
        }

        Column {
            x: 12
            y: parent.height - 66 + 10
            width: parent.width - 24
            spacing: 8

            Text {
                width: parent.width
                text: card.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.ExtraBold
            }
            Item {
                visible: card.variant === "myDramas"
                width: parent.width
                height: 20
                AppBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    label: card.completed ? "已完成" : "制作中"
                    tone: card.completed ? "success" : "info"
                    size: "small"
                }
                Text {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.stepText
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.Bold
                }
            }
            Row {
                visible: card.variant === "profileWorks"
                width: parent.width
                spacing: card.width < 220 ? 6 : 12
                Text {
                    id: episodes
                    text: card.episodeText
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }
                Text {
                    width: parent.width - episodes.width - parent.spacing
                    horizontalAlignment: Text.AlignRight
                    text: card.updatedText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }
            }
        }

        AppIconButton {
            id: menuButton
            objectName: "drama-card-menu"
            visible: card.variant === "myDramas" && card.deleteEnabled
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 4
            iconName: "more_horiz"
            tooltip: "项目操作"
            onClicked: menu.open()
        }
    }

    T.Popup {
        id: menu
        objectName: "drama-card-menu-popup"
        x: card.width - implicitWidth - 4
        y: 40
        padding: 6
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        implicitWidth: 140
        implicitHeight: entries.implicitHeight + topPadding + bottomPadding
        background: Rectangle {
            color: Theme.raisedSurface
            radius: 10
            border.color: Theme.border
            border.width: 1
        }
        contentItem: Column {
            id: entries
            Repeater {
                model: card.renameEnabled ? [["rename", "重命名"], ["delete", "删除"]] : [["delete", "删除"]]
                delegate: AppPressable {
                    id: entry
                    required property var modelData
                    objectName: "drama-card-menu-" + modelData[0]
                    width: 128
                    height: 48
                    semanticLabel: modelData[1]
                    focus: modelData[0] === (card.renameEnabled ? "rename" : "delete")
                    onClicked: {
                        menu.close();
                        if (modelData[0] === "rename")
                            card.renameRequested();
                        else
                            card.deleteRequested();
                    }
                    Text {
                        x: 12
                        width: 104
                        height: 48
                        verticalAlignment: Text.AlignVCenter
                        text: entry.modelData[1]
                        color: entry.modelData[0] === "delete" ? Theme.danger : Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                    }
                }
            }
        }
    }
}
