import QtQuick
import Mozhou.Design

// The chat: the failure notice, the messages of the current session (oldest at the top) and the input row.
Item {
    id: page
    objectName: "customer-service-chat-page"
    required property QtObject model
    property alias list: list
    property alias input: input

    Component.onCompleted: Qt.callLater(page.model.start)

    Connections {
        target: page.model
        function onItemsReplaced() { Qt.callLater(page.reposition) }
    }

    property real lastOffset: 0
    // The view stays at the newest message until the user scrolls away from it (or an older page comes in).
    property bool following: true
    // Scroll positions count once the list has first come to rest at the newest message.
    property bool settledOnce: false
    function reposition() {
        const target = page.model.offsetAfterChange(page.lastOffset, page.maxExtent())
        if (target < 0) {
            page.scrollToLatest()
        } else {
            page.following = false
            list.contentY = list.originY + target
        }
    }
    function maxExtent() { return Math.max(0, list.contentHeight - list.height) }
    function scrollToLatest() {
        page.following = true
        settle.stop()
        settle.from = list.contentY
        settle.to = list.originY + page.maxExtent()
        settle.start()
    }

    NumberAnimation {
        id: settle
        target: list
        property: "contentY"
        duration: 300
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        // The rows' heights are estimates until they are laid out: end exactly at the newest one.
        onFinished: {
            list.positionViewAtEnd()
            // Rows laid out by that jump may change the end once more.
            Qt.callLater(list.positionViewAtEnd)
            page.settledOnce = true
            page.model.scrolled(list.contentY - list.originY, page.maxExtent())
        }
    }

    AppInlineNotice {
        id: notice
        objectName: "customer-service-notice"
        visible: page.model.failed
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: visible ? implicitHeight : 0
        tone: "danger"
        message: page.model.noticeText
        actionLabel: "重试"
        hasAction: true
        onAction: page.model.retry()
    }

    Column {
        objectName: "customer-service-empty"
        visible: page.model.empty
        anchors.centerIn: list
        spacing: 8
        AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "support_agent"; size: 64; color: Theme.textMuted }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "请描述你遇到的问题"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 15
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "客服会在当前会话中回复你"
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }
    }

    ListView {
        id: list
        objectName: "customer-service-messages"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: notice.bottom
        anchors.bottom: input.top
        clip: true
        spacing: 12
        topMargin: 12
        bottomMargin: 12
        model: page.model.messages
        boundsBehavior: Flickable.StopAtBounds
        header: Item {
            width: list.width
            height: page.model.isLoading && !page.model.empty ? 36 : 0
            AppSpinner {
                objectName: "customer-service-older-progress"
                anchors.centerIn: parent
                width: 20
                height: 20
                visible: parent.height > 0
            }
        }
        delegate: ChatBubble {
            width: list.width - 24
            x: 12
            avatarUrl: page.model.avatarUrl
            maxBubbleWidth: (page.Window.window ? page.Window.window.width : page.width) * 0.6
            onRetryRequested: function(id) { page.model.retrySend(id) }
        }
        // Rows that grow or are laid out late (a send that failed, a read mark) keep the newest message in view.
        onContentHeightChanged: if (page.following && !settle.running && count > 0) positionViewAtEnd()
        onHeightChanged: if (page.following && !settle.running && count > 0) positionViewAtEnd()
        onMovingChanged: if (!moving) page.following = page.maxExtent() - (contentY - originY) < 100
        onContentYChanged: {
            page.lastOffset = contentY - originY
            // Passing the top on the way down to the newest message asks for no older page.
            if (page.settledOnce && !settle.running)
                page.model.scrolled(contentY - originY, page.maxExtent())
        }
    }

    AppIconButton {
        objectName: "customer-service-jump-latest"
        visible: page.model.showJumpToLatest
        anchors.right: parent.right
        anchors.bottom: input.top
        anchors.margins: 12
        iconName: "keyboard_arrow_down"
        tooltip: "回到最新消息"
        onClicked: page.scrollToLatest()
    }

    ChatInput {
        id: input
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        enabled: page.model.usable
        isSending: page.model.isSending
        onSend: function(text) {
            const sent = page.model.send(text)
            if (sent)
                page.scrollToLatest()
            return sent
        }
    }
}
