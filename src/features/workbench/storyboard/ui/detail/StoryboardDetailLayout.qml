import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Storyboard

// The parts of the detail editor arranged for the width offered: from 600 on the 1260 x 752 dialog (header, body
// columns by the body's width, footer), below it the full-screen page (header, 16:9 preview, history strip,
// prompt area, footer).
Item {
    id: layout

    property Component titleField: null
    property Component promptArea: null
    property Component preview: null
    property Component footer: null
    property var historyCovers: []
    signal closeRequested()

    readonly property bool desktop: StoryboardDetailGeometry.isDesktop(width)

    Loader {
        active: layout.desktop
        anchors.centerIn: parent
        width: Math.min(1260, layout.width - 42)
        height: Math.min(752, layout.height - 42)
        sourceComponent: desktopDialog
    }
    Loader {
        active: !layout.desktop
        anchors.fill: parent
        sourceComponent: mobilePage
    }

    Component {
        id: desktopDialog
        Rectangle {
            objectName: "storyboard-detail-dialog"
            radius: 4
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            clip: true

            Item {
                id: header
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 62
                Loader {
                    anchors.left: parent.left
                    anchors.leftMargin: 24
                    anchors.right: close.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: layout.titleField
                }
                AppIconButton {
                    id: close
                    objectName: "storyboard-detail-close"
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "close"
                    tooltip: "关闭"
                    onClicked: layout.closeRequested()
                }
            }
            Rectangle {
                id: divider
                anchors.top: header.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
            Item {
                id: body
                readonly property real w: width
                readonly property bool three: StoryboardDetailGeometry.threeColumns(w)
                anchors.top: divider.bottom
                anchors.bottom: footerHolder.top
                anchors.left: parent.left
                anchors.right: parent.right

                Row {
                    objectName: body.three ? "storyboard-detail-three-column" : "storyboard-detail-compact-columns"
                    anchors.fill: parent

                    Item {
                        objectName: "storyboard-detail-script-column"
                        width: StoryboardDetailGeometry.scriptWidth(body.w)
                        height: parent.height
                        Loader {
                            anchors.fill: parent
                            anchors.margins: 20
                            sourceComponent: layout.promptArea
                        }
                        Rectangle {
                            anchors.right: parent.right
                            width: 1
                            height: parent.height
                            color: Theme.border
                        }
                    }
                    Item {
                        width: StoryboardDetailGeometry.stageWidth(body.w)
                        height: parent.height
                        Rectangle {
                            objectName: "storyboard-detail-preview-stage"
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.bottom: body.three ? parent.bottom : strip.top
                            anchors.margins: 16
                            anchors.bottomMargin: body.three ? 16 : 8
                            radius: 4
                            color: "black"
                            border.width: 1
                            border.color: Theme.border
                            clip: true
                            Loader {
                                anchors.fill: parent
                                anchors.margins: 1
                                sourceComponent: layout.preview
                            }
                        }
                        StoryboardDetailHistoryStrip {
                            id: strip
                            visible: !body.three
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.margins: 16
                            height: body.three ? 0 : 36
                            covers: layout.historyCovers
                        }
                    }
                    Item {
                        visible: body.three
                        width: StoryboardDetailGeometry.historyWidth(body.w)
                        height: parent.height
                        Rectangle {
                            width: 1
                            height: parent.height
                            color: Theme.border
                        }
                        StoryboardDetailHistoryColumn {
                            anchors.fill: parent
                            anchors.margins: 16
                            covers: layout.historyCovers
                        }
                    }
                }
            }
            Loader {
                id: footerHolder
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: item ? item.implicitHeight : 0
                sourceComponent: layout.footer
            }
        }
    }

    Component {
        id: mobilePage
        Rectangle {
            color: Theme.ink
            Column {
                objectName: "storyboard-mobile-detail-layout"
                anchors.fill: parent

                Item {
                    width: parent.width
                    height: 56
                    AppIconButton {
                        id: back
                        objectName: "storyboard-detail-back"
                        anchors.left: parent.left
                        anchors.leftMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "arrow_back"
                        tooltip: "返回分镜"
                        onClicked: layout.closeRequested()
                    }
                    Loader {
                        anchors.left: back.right
                        anchors.leftMargin: 4
                        anchors.right: mobileClose.left
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: layout.titleField
                    }
                    AppIconButton {
                        id: mobileClose
                        objectName: "storyboard-detail-close"
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "close"
                        tooltip: "关闭"
                        onClicked: layout.closeRequested()
                    }
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.border
                }
                Item {
                    id: mobileBody
                    width: parent.width
                    height: parent.height - 57 - (mobileFooter.item ? mobileFooter.item.implicitHeight : 0)

                    Rectangle {
                        id: mobilePreview
                        objectName: "storyboard-mobile-detail-preview"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 12
                        height: width * 9 / 16
                        radius: 16
                        color: "black"
                        border.width: 1
                        border.color: Theme.border
                        clip: true
                        Loader {
                            anchors.fill: parent
                            anchors.margins: 1
                            sourceComponent: layout.preview
                        }
                    }
                    StoryboardDetailHistoryStrip {
                        id: mobileStrip
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: mobilePreview.bottom
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        anchors.topMargin: 8
                        covers: layout.historyCovers
                    }
                    Loader {
                        objectName: "storyboard-mobile-detail-editor"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: mobileStrip.bottom
                        anchors.bottom: parent.bottom
                        anchors.margins: 12
                        anchors.topMargin: 8
                        sourceComponent: layout.promptArea
                    }
                }
                Loader {
                    id: mobileFooter
                    width: parent.width
                    height: item ? item.implicitHeight : 0
                    sourceComponent: layout.footer
                }
            }
        }
    }
}
