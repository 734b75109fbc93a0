import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Home
import Mozhou.Workbench.Widgets

// The detail of one work: the player of the selected episode, the episodes to switch between, the author, title,
// date, type, synopsis, role images and the fork button. Desktop from 600 wide, the mobile layout below; one view
// model serves both, so switching keeps the video.
FocusScope {
    id: root

    property var view: null
    readonly property bool compact: width < 600
    signal closeRequested()

    objectName: compact ? "inspiration-detail-mobile" : "inspiration-detail-desktop"
    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onEscapePressed: root.closeRequested()

    // The player area of both layouts: the picture once the controller is initialised, else the poster, else the
    // playback error as a button that tries again.
    component PlayerArea: Item {
        id: area
        // Inline components see none of the file's ids.
        property var view: null
        property string posterFit: "contain"
        clip: true
        VideoView {
            objectName: "inspiration-detail-video"
            anchors.fill: parent
            visible: !!area.view && area.view.videoReady
            controller: area.view ? area.view.video : null
        }
        AppImage {
            objectName: "inspiration-detail-poster"
            anchors.fill: parent
            visible: !!area.view && !area.view.videoReady && area.view.playbackError === ""
            url: area.view ? area.view.posterUrl : ""
            fit: area.posterFit
            // Contained, in 128-px steps as AppImage steps a cover itself: a window being resized would fetch it at
            // every size.
            readonly property int step: fit === "contain" ? 128 : 1
            decodeWidth: Math.ceil(width * pixelRatio / step) * step
            decodeHeight: Math.ceil(height * pixelRatio / step) * step
        }
        AppButton {
            objectName: "inspiration-detail-playback-error"
            anchors.centerIn: parent
            visible: !!area.view && !area.view.videoReady && area.view.playbackError !== ""
            label: area.view ? area.view.playbackError : ""
            variant: "outline"
            size: "small"
            onClicked: area.view.playEpisode()
        }
    }

    component ForkButton: AppButton {
        id: forkButton
        property var view: null
        objectName: "inspiration-detail-fork"
        visible: !!forkButton.view && forkButton.view.forkShown
        label: forkButton.view ? forkButton.view.forkLabel : ""
        variant: "primary"
        size: "large"
        hasAction: !!forkButton.view && !forkButton.view.forking
        onClicked: forkButton.view.fork()
    }

    component SectionTitle: Text {
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 13
        font.weight: Font.Bold
    }

    Loader {
        anchors.fill: parent
        sourceComponent: root.compact ? mobileLayout : desktopLayout
    }

    Component {
        id: desktopLayout
        Item {
            Item {
                id: header
                width: parent.width
                height: 76
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 42
                    anchors.right: closeButton.left
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.view ? root.view.heading : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.ExtraBold
                }
                AppIconButton {
                    id: closeButton
                    objectName: "inspiration-detail-close"
                    anchors.right: parent.right
                    anchors.rightMargin: 26
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "close"
                    tooltip: "关闭详情"
                    size: 40
                    iconSize: 34
                    onClicked: root.closeRequested()
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.border
                }
            }

            Column {
                id: episodes
                objectName: "inspiration-detail-desktop-episodes"
                x: 26
                y: header.height + 62
                width: 200
                spacing: 10
                Repeater {
                    model: root.view ? root.view.episodeTitles : []
                    delegate: AppPressable {
                        id: entry
                        required property int index
                        required property string modelData
                        readonly property bool selected: !!root.view && root.view.selectedIndex === index
                        objectName: "inspiration-detail-desktop-episode-" + index
                        semanticLabel: "切换到" + modelData
                        width: 200
                        height: 44
                        radius: 10
                        onClicked: root.view.selectEpisode(index)
                        Rectangle {
                            width: entry.width
                            height: entry.height
                            radius: 10
                            color: entry.selected ? Theme.raisedSurface : (entry.hovered ? Theme.alpha(Theme.text, 0.06) : "transparent")
                            Rectangle {
                                visible: entry.selected
                                width: 2
                                height: parent.height - 16
                                anchors.verticalCenter: parent.verticalCenter
                                color: Theme.accent
                            }
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                x: 12
                                Text {
                                    width: 24
                                    text: (entry.index + 1 < 10 ? "0" : "") + (entry.index + 1)
                                    color: entry.selected ? Theme.accent : Theme.textMuted
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 10
                                    font.weight: Font.ExtraBold
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    width: 150
                                    text: entry.modelData
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: Theme.text
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 14
                                    font.weight: Font.ExtraBold
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            AppFocusRing {
                                shown: entry.visualFocus
                                controlRadius: 10
                            }
                        }
                    }
                }
            }

            Rectangle {
                id: player
                objectName: "inspiration-detail-desktop-player"
                readonly property bool hovered: playerHover.hovered
                anchors.left: episodes.right
                anchors.leftMargin: 26
                anchors.right: side.left
                anchors.rightMargin: 26
                anchors.top: header.bottom
                anchors.topMargin: 26
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 26
                radius: 20
                color: Theme.alpha(Theme.surface, 0.74)
                clip: true
                HoverHandler { id: playerHover }

                PlayerArea {
                    objectName: "inspiration-detail-desktop-player-frame"
                    view: root.view
                    anchors.fill: parent
                    anchors.margins: 1
                    posterFit: "contain"
                    scale: player.hovered ? 1.008 : 1.0
                    Behavior on scale { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
                }
                // The picture's corners follow the frame, and the frame's line lies over both.
                PictureCorners {
                    objectName: "inspiration-detail-desktop-player-corners"
                    radius: player.radius
                    color: Theme.ink
                }
                Rectangle {
                    objectName: "inspiration-detail-desktop-player-border"
                    anchors.fill: parent
                    radius: player.radius
                    color: "transparent"
                    border.width: 1
                    border.color: player.hovered ? Theme.alpha(Theme.text, 0.30) : Theme.alpha(Theme.text, 0.10)
                }
                Item {
                    objectName: "inspiration-detail-desktop-player-meta"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 16
                    height: 20
                    Text {
                        anchors.left: parent.left
                        text: root.view ? root.view.episodeLabel : ""
                        color: "white"
                        style: Text.Raised
                        styleColor: Qt.rgba(0, 0, 0, 0.5)
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.Bold
                    }
                    AppIconButton {
                        id: playToggle
                        objectName: "inspiration-detail-play-toggle"
                        anchors.right: timeReadout.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.view !== null && root.view.videoReady
                        iconName: root.view && root.view.playing ? "pause" : "play_arrow"
                        tooltip: root.view && root.view.playing ? "暂停" : "播放"
                        size: 28
                        iconSize: 16
                        color: "white"
                        onClicked: root.view.togglePlay()
                    }
                    Text {
                        id: timeReadout
                        objectName: "inspiration-detail-time"
                        anchors.right: parent.right
                        text: root.view ? root.view.timeText : ""
                        color: "white"
                        style: Text.Raised
                        styleColor: Qt.rgba(0, 0, 0, 0.5)
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.Bold
                    }
                }
            }

            Item {
                id: side
                anchors.right: parent.right
                anchors.top: header.bottom
                anchors.bottom: parent.bottom
                width: 436
                Rectangle {
                    width: 1
                    height: parent.height
                    color: Theme.border
                }
                Column {
                    x: 32
                    y: 32
                    width: parent.width - 64
                    spacing: 8
                    Row {
                        spacing: 12
                        Rectangle {
                            objectName: "inspiration-detail-desktop-avatar"
                            width: 38
                            height: 38
                            radius: 19
                            color: Theme.raisedSurface
                            clip: true
                            AppImage {
                                anchors.fill: parent
                                url: root.view ? root.view.creatorAvatarUrl : ""
                                decodeWidth: Math.ceil(width * pixelRatio)
                                decodeHeight: Math.ceil(height * pixelRatio)
                            }
                            PictureCorners { radius: parent.radius }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.view ? root.view.creatorText : ""
                            textFormat: Text.PlainText
                            color: Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.ExtraBold
                        }
                    }
                    Item { width: 1; height: 18 }
                    Text {
                        width: parent.width
                        text: root.view ? root.view.title : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 22
                        font.weight: Font.Black
                    }
                    Text {
                        text: root.view ? root.view.dateText : ""
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.Bold
                    }
                    Item { width: 1; height: 14 }
                    SectionTitle { text: "故事类型" }
                    Text {
                        text: root.view ? root.view.typeText : ""
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.ExtraBold
                    }
                    Item { width: 1; height: 14 }
                    SectionTitle { text: "故事简介" }
                    Text {
                        width: parent.width
                        text: root.view ? root.view.synopsis : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        lineHeight: 1.65
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.ExtraBold
                    }
                    Item { width: 1; height: 14 }
                    SectionTitle {
                        visible: roles.count > 0
                        text: "故事角色"
                    }
                    Grid {
                        visible: roles.count > 0
                        columns: 3
                        spacing: 20
                        Repeater {
                            id: roles
                            model: root.view ? root.view.characterImageUrls : []
                            delegate: Rectangle {
                                required property int index
                                required property string modelData
                                objectName: "inspiration-role-image-" + index
                                width: (side.width - 64 - 40) / 3
                                height: width
                                radius: 8
                                color: Theme.raisedSurface
                                clip: true
                                AppImage {
                                    anchors.fill: parent
                                    url: parent.modelData
                                    fit: "cover"
                                    decodeWidth: Math.ceil(width * pixelRatio)
                                    decodeHeight: Math.ceil(height * pixelRatio)
                                }
                                PictureCorners { radius: parent.radius }
                            }
                        }
                    }
                }
                ForkButton {
                    view: root.view
                    anchors.left: parent.left
                    anchors.leftMargin: 32
                    anchors.right: parent.right
                    anchors.rightMargin: 32
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 28
                    height: 58
                }
            }
        }
    }

    Component {
        id: mobileLayout
        Item {
            Item {
                id: mobileHeader
                width: parent.width
                height: 60
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.right: mobileClose.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.view ? root.view.heading : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.ExtraBold
                }
                AppIconButton {
                    id: mobileClose
                    objectName: "inspiration-detail-close"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "close"
                    tooltip: "关闭详情"
                    size: 40
                    iconSize: 26
                    onClicked: root.closeRequested()
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.border
                }
            }

            ListView {
                id: chips
                objectName: "inspiration-detail-mobile-episodes"
                visible: count > 0
                anchors.top: mobileHeader.bottom
                width: parent.width
                height: visible ? 44 : 0
                orientation: ListView.Horizontal
                leftMargin: 12
                rightMargin: 12
                spacing: 8
                clip: true
                model: root.view ? root.view.episodeTitles : []
                delegate: AppPressable {
                    id: chip
                    required property int index
                    required property string modelData
                    readonly property bool selected: !!root.view && root.view.selectedIndex === index
                    objectName: "inspiration-detail-mobile-episode-" + index
                    semanticLabel: "切换到" + modelData
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    width: chipText.implicitWidth + 24
                    height: 30
                    radius: 15
                    onClicked: root.view.selectEpisode(index)
                    Rectangle {
                        width: chip.width
                        height: chip.height
                        radius: 15
                        color: chip.selected ? Theme.alpha(Theme.accent, 0.12) : "transparent"
                        border.width: 1
                        border.color: chip.selected ? Theme.accent : Theme.border
                        Behavior on color { ColorAnimation { duration: 160 } }
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: chip.modelData
                            textFormat: Text.PlainText
                            color: chip.selected ? Theme.accent : Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.ExtraBold
                        }
                        AppFocusRing {
                            shown: chip.visualFocus
                            controlRadius: 15
                        }
                    }
                }
            }

            Flickable {
                id: mobileScroll
                objectName: "inspiration-detail-mobile-scroll"
                AppVerticalWheel { flickable: mobileScroll }
                anchors.top: chips.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                contentWidth: width
                contentHeight: mobileColumn.height
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Column {
                    id: mobileColumn
                    objectName: "inspiration-detail-mobile-column"
                    x: 12
                    width: parent.width - 24
                    topPadding: 12
                    bottomPadding: root.view && root.view.forkShown ? 92 : 24
                    spacing: 14
                    Rectangle {
                        width: parent.width
                        height: Math.round(width * 9 / 16)
                        radius: 12
                        color: Theme.surface
                        clip: true
                        PlayerArea {
                            anchors.fill: parent
                            view: root.view
                            posterFit: "cover"
                        }
                        PictureCorners {
                            objectName: "inspiration-detail-mobile-player-corners"
                            radius: parent.radius
                        }
                    }
                    Row {
                        spacing: 10
                        Rectangle {
                            objectName: "inspiration-detail-mobile-avatar"
                            width: 42
                            height: 42
                            radius: 21
                            color: Theme.raisedSurface
                            clip: true
                            AppImage {
                                anchors.fill: parent
                                url: root.view ? root.view.creatorAvatarUrl : ""
                                decodeWidth: Math.ceil(width * pixelRatio)
                                decodeHeight: Math.ceil(height * pixelRatio)
                                fallback: Component {
                                    Text {
                                        text: root.view ? root.view.creatorInitial : ""
                                        textFormat: Text.PlainText
                                        color: Theme.accent
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                        font.family: Theme.fontFamily
                                        font.pixelSize: 16
                                        font.weight: Font.Bold
                                    }
                                }
                            }
                            PictureCorners { radius: parent.radius }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.view ? root.view.creatorText : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: 15
                            font.weight: Font.ExtraBold
                        }
                    }
                    Column {
                        width: parent.width
                        spacing: 4
                        Text {
                            width: parent.width
                            text: root.view ? root.view.title : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: 16
                            font.weight: Font.Black
                        }
                        Text {
                            text: root.view ? root.view.dateText : ""
                            color: Theme.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                    }
                    SectionTitle { text: "故事类型" }
                    Rectangle {
                        width: typePill.implicitWidth + 20
                        height: 24
                        radius: 12
                        color: Theme.alpha(Theme.accent, 0.10)
                        border.width: 1
                        border.color: Theme.alpha(Theme.accent, 0.5)
                        Text {
                            id: typePill
                            anchors.centerIn: parent
                            text: root.view ? root.view.typeText : ""
                            textFormat: Text.PlainText
                            color: Theme.accent
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.ExtraBold
                        }
                    }
                    SectionTitle { text: "故事简介" }
                    Text {
                        width: parent.width
                        text: root.view ? root.view.synopsis : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        lineHeight: 1.65
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    SectionTitle {
                        visible: mobileRoles.count > 0
                        text: "故事角色"
                    }
                    ListView {
                        id: mobileRoles
                        objectName: "inspiration-detail-mobile-roles"
                        visible: count > 0
                        width: parent.width
                        height: visible ? 92 : 0
                        orientation: ListView.Horizontal
                        spacing: 10
                        model: root.view ? root.view.characterImageUrls : []
                        delegate: Rectangle {
                            required property int index
                            required property string modelData
                            objectName: "inspiration-role-image-" + index
                            width: 84
                            height: 92
                            radius: 10
                            color: Theme.raisedSurface
                            clip: true
                            AppImage {
                                anchors.fill: parent
                                url: parent.modelData
                                fit: "cover"
                                decodeWidth: Math.ceil(width * pixelRatio)
                                decodeHeight: Math.ceil(height * pixelRatio)
                            }
                            PictureCorners { radius: parent.radius }
                        }
                    }
                }
            }

            Rectangle {
                visible: !!root.view && root.view.forkShown
                anchors.bottom: parent.bottom
                width: parent.width
                height: 76
                color: Theme.ink
                ForkButton {
                    view: root.view
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    anchors.topMargin: 12
                    anchors.bottomMargin: 12
                    height: 52
                }
            }
        }
    }
}
