import QtQuick
import QtQuick.Templates as T
import Mozhou.Design
import Mozhou.Account
import Mozhou.Home

// "/my-dramas", 我的短剧: the title, the three filter chips, the search field, then the list by its state (loading,
// error with "重试", empty, or the grid of cards with their menus), and a 4 s message at the bottom. The grid asks
// for the next page 360 before its end and while the cards do not fill the view.
Rectangle {
    id: page
    objectName: "my-dramas-page"

    required property MyDramasPageModel controller
    readonly property bool compact: width < 600
    readonly property real margin: compact ? 16 : 32

    color: Theme.ink

    onVisibleChanged: controller.setShown(visible)
    Component.onCompleted: controller.setShown(visible)
    Component.onDestruction: controller.setShown(false)

    Column {
        id: header
        x: page.margin
        y: page.compact ? 16 : 28
        width: page.width - 2 * page.margin
        spacing: 16

        Text {
            text: "我的短剧"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 24
            font.weight: Font.Black
        }

        Row {
            spacing: 28
            Repeater {
                model: [["all", "全部"], ["draft", "制作中"], ["completed", "已完成"]]
                delegate: AppPressable {
                    id: chip
                    required property var modelData
                    readonly property bool selected: page.controller.filter === modelData[0]
                    objectName: "drama-filter-" + modelData[0]
                    width: chipText.implicitWidth + 2 * padX
                    height: 30
                    radius: 15
                    semanticLabel: modelData[1]
                    property real padX: selected ? 18 : 4
                    Behavior on padX { NumberAnimation { duration: 160 } }
                    onClicked: page.controller.selectFilter(modelData[0])
                    Rectangle {
                        width: chip.width
                        height: chip.height
                        radius: 15
                        color: chip.selected ? Theme.alpha(Theme.gold, 0.18) : "transparent"
                        Behavior on color { ColorAnimation { duration: 160 } }
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: chip.modelData[1]
                            color: chip.selected ? Theme.gold : Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.ExtraBold
                        }
                    }
                }
            }
        }

        AppTextInput {
            objectName: "drama-search-field"
            width: Math.min(320, header.width)
            hint: "搜索项目名称"
            size: "medium"
            variant: "standard"
            prefixIconName: "search"
            initialText: page.controller.searchText
            onEdited: (text) => page.controller.setSearchText(text)
        }
    }

    Item {
        id: body
        x: page.margin
        y: header.y + header.height + 20
        width: page.width - 2 * page.margin
        height: page.height - y

        AppLoadingIndicator {
            objectName: "my-dramas-loading"
            anchors.centerIn: parent
            visible: page.controller.status === "loading"
            size: 40
        }
        AppErrorState {
            objectName: "my-dramas-error"
            anchors.centerIn: parent
            visible: page.controller.status === "error"
            message: page.controller.errorMessage
            actionLabel: "重试"
            hasAction: true
            onAction: page.controller.retry()
        }
        Column {
            objectName: "my-dramas-empty"
            anchors.centerIn: parent
            visible: page.controller.status === "empty"
            spacing: 8
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "暂无作品"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "开始创作后，作品会出现在这里"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }

        DramaWorksGrid {
            id: grid
            objectName: "my-dramas-grid"
            visible: page.controller.status === "grid"
            anchors.fill: parent
            model: page.controller.projects
            variant: "myDramas"
            columnCount: page.controller.columns(width)
            crossAxisSpacing: page.compact ? 10 : 20
            mainAxisSpacing: page.compact ? 14 : 18
            childAspectRatio: page.compact ? 0.8631578947368421 : 1.2195121951219512
            deleteEnabled: true
            renameEnabled: true
            onOpen: (row, projectId) => page.controller.open(projectId, page)
            onRename: (projectId) => page.openRename(projectId)
            onRemove: (projectId) => page.controller.requestDelete(projectId)

            readonly property real remaining: view.contentHeight - view.height - view.contentY
            onRemainingChanged: if (visible) page.controller.scrolled(remaining)
        }
        AppButton {
            objectName: "my-dramas-load-more-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            visible: grid.visible && page.controller.loadMoreError.length > 0
            label: "加载失败，重试"
            variant: "outline"
            size: "small"
            onClicked: page.controller.retryMore()
        }
        // After the cards change: a view they do not fill asks for the next page.
        Connections {
            target: grid.view
            function onCountChanged() { fill.restart() }
            function onHeightChanged() { fill.restart() }
        }
        Timer {
            id: fill
            interval: 0
            onTriggered: if (grid.visible) page.controller.laidOut(grid.view.contentHeight - grid.view.height)
        }
    }

    Rectangle {
        objectName: "my-dramas-message"
        visible: page.controller.message.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(page.width - 32, messageText.implicitWidth + 32)
        height: messageText.implicitHeight + 20
        radius: 8
        color: Theme.raisedSurface
        border.width: 1
        border.color: Theme.border
        Text {
            id: messageText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, page.width - 64)
            wrapMode: Text.Wrap
            text: page.controller.message
            textFormat: Text.PlainText
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
    }

    function openRename(projectId) {
        const dialog = renameComponent.createObject(page, {projectId: projectId,
                                                           initialName: page.controller.projectName(projectId)});
        dialog.open();
    }
    function openDelete(projectId, text) {
        const dialog = deleteComponent.createObject(page, {projectId: projectId, message: text});
        dialog.open();
    }
    Connections {
        target: page.controller
        function onDeleteConfirmationRequested(projectId, text) { page.openDelete(projectId, text) }
    }

    Component {
        id: renameComponent
        AppDialog {
            id: rename
            property var projectId
            property string initialName
            objectName: "drama-rename-dialog"
            title: "重命名项目"
            defaultButton: saveButton
            initialFocusItem: nameField
            onClosed: destroy()
            AppTextInput {
                id: nameField
                objectName: "drama-rename-field"
                width: 320
                hint: "请输入项目名称"
                maxLength: 100
                autofocus: true
                initialText: rename.initialName
                onSubmitted: saveButton.clicked()
            }
            actions: [
                AppButton {
                    objectName: "drama-rename-cancel"
                    label: "取消"
                    variant: "text"
                    size: "medium"
                    onClicked: rename.close()
                },
                AppButton {
                    id: saveButton
                    objectName: "drama-rename-save"
                    label: "保存"
                    variant: "primary"
                    size: "medium"
                    onClicked: {
                        page.controller.rename(rename.projectId, nameField.text);
                        rename.close();
                    }
                }
            ]
        }
    }

    Component {
        id: deleteComponent
        AppConfirmDialog {
            property var projectId
            objectName: "drama-delete-dialog"
            title: "删除项目"
            confirmLabel: "删除"
            destructive: true
            onAnswered: (confirmed) => {
                page.controller.answerDelete(projectId, confirmed);
                destroy();
            }
        }
    }
}
