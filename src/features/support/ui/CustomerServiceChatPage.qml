import QtQuick
import Mozhou.Design

// The chat: the failure notice, the messages of the current session (oldest at the top) and the input row.
Item {
    id: page
    objectName: "customer-service-chat-page"
    required property QtObject model
    property alias list: list
    property alias input: input

    // A scroll to the newest message is under way.
    readonly property bool settling: settle.running

    Component.onCompleted: {
        Qt.callLater(page.model.start)
        // Opened again over messages already listed: no change of the rows comes to position the view.
        if (list.count > 0)
            Qt.callLater(page.jumpToLatest)
    }

    Connections {
        target: page.model
        // Changes that come before the view has repositioned keep the row noted before the first of them: the
        // rows already changed, and the view still showing the old place would name a row of the new list.
        function onItemsAboutToBeReplaced() { if (!page.repositionPending) page.noteTopRow() }
        function onItemsReplaced() {
            page.repositionPending = true
            Qt.callLater(page.reposition)
        }
    }
    property bool repositionPending: false

    // The row at the top of the view before the rows change (its key) and how far below the view's top it started:
    // rows coming in above it (an older page) or going below it leave it where the user saw it.
    property int topIndex: -1
    property string topKey: ""
    property real topRowY: 0
    function noteTopRow() {
        // Positions as the view now stands, not as its last frame laid them out (a busy machine polishes late), and
        // the first row below the older page's spinner when that shows at the top.
        list.forceLayout()
        const headerEnd = list.headerItem ? list.headerItem.y + list.headerItem.height : 0
        const top = Math.max(list.contentY + list.topMargin, headerEnd)
        page.topIndex = list.count > 0 ? list.indexAt(list.width / 2, top + 1) : -1
        // itemAtIndex(-1) is null. No "cond ? item : null" here: compiled ahead of time, that value is a variant whose
        // storage is then read as the item itself (a wild read, not the item's y).
        const row = list.itemAtIndex(page.topIndex)
        page.topRowY = row ? row.y - list.contentY : 0
        page.topKey = row ? page.model.keyAt(page.topIndex) : ""
        if (!row)
            page.topIndex = -1
    }
    function keepTopRow(key, rowY) {
        const index = page.model.messages.indexOfKey(key)
        if (index < 0 || index >= list.count)
            return
        list.positionViewAtIndex(index, ListView.Beginning)
        const row = list.itemAtIndex(index)
        if (row)
            list.contentY = row.y - rowY
    }

    // The view stays at the newest message until the user scrolls away from it (or an older page comes in).
    property bool following: true
    // Scroll positions count once the list has first come to rest at the newest message.
    property bool settledOnce: false
    // The offset from the top of the content (header and margins included) and its largest value.
    function offset() { return list.contentY - list.originY + list.topMargin }
    function maxExtent() { return Math.max(0, list.contentHeight + list.topMargin + list.bottomMargin - list.height) }
    function reposition() {
        page.repositionPending = false
        const target = page.model.offsetAfterChange(page.lastOffset, page.maxExtent())
        if (target < 0) {
            page.scrollToLatest()
        } else {
            page.following = false
            if (page.topIndex >= 0) {
                page.keepTopRow(page.topKey, page.topRowY)
                // Rows laid out around it by that move may shift it once more.
                Qt.callLater(page.keepTopRow, page.topKey, page.topRowY)
            } else {
                list.contentY = list.originY - list.topMargin + target
            }
        }
        page.topIndex = -1
    }
    property real lastOffset: 0
    function scrollToLatest() {
        page.following = true
        settle.stop()
        if (list.count === 0)
            return
        settle.from = list.contentY
        settle.to = list.originY - list.topMargin + page.maxExtent()
        settle.start()
    }
    function jumpToLatest() {
        page.following = true
        settle.stop()
        page.settle()
    }
    // The rows' heights are estimates until they are laid out: the view's own jump lays out the newest rows, then
    // the list ends with its bottom margin below the newest one (the jump alone leaves the margin out).
    function toEnd() {
        if (list.count === 0)
            return
        list.positionViewAtEnd()
        list.contentY = Math.max(list.originY - list.topMargin,
                                 list.originY + list.contentHeight + list.bottomMargin - list.height)
    }
    function settle() {
        page.toEnd()
        // Rows laid out by that jump may change the end once more: unless the user scrolled away before then (a turn
        // of the wheel in the same pass of the event loop), which that second jump would undo.
        Qt.callLater(page.toEndWhileFollowing)
        page.settledOnce = true
        page.model.scrolled(page.offset(), page.maxExtent())
    }
    function toEndWhileFollowing() {
        if (page.following)
            page.toEnd()
    }

    NumberAnimation {
        id: settle
        target: list
        property: "contentY"
        duration: 300
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        onFinished: page.settle()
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
            objectName: "customer-service-empty-title"
            anchors.horizontalCenter: parent.horizontalCenter
            // Without a connection there is nobody to describe the problem to yet: say why.
            text: page.model.note.length > 0 ? page.model.note : "请描述你遇到的问题"
            textFormat: Text.PlainText
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 15
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.model.note.length === 0
            text: "客服会在当前会话中回复你"
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }
    }

    ListView {
        id: list
        objectName: "customer-service-messages"
        AppVerticalWheel { flickable: list }
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: notice.bottom
        anchors.bottom: input.top
        clip: true
        spacing: 12
        topMargin: 12
        bottomMargin: 12
        model: page.model.messages
        // Bubbles that leave the view are kept for the rows that come into it: reading back through older pages
        // then rebinds a few bubbles instead of building and destroying a screenful on every page.
        reuseItems: true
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
            // 60 % of the window, but never past the drawer's edge (the row also holds the 32 px avatar and 8 px).
            maxBubbleWidth: Math.min((page.Window.window ? page.Window.window.width : page.width) * 0.6, width - 40)
            onRetryRequested: function(id) { page.model.retrySend(id) }
        }
        // Rows that grow or are laid out late (a send that failed, a read mark) keep the newest message in view.
        onContentHeightChanged: if (page.following && !settle.running) page.toEnd()
        onHeightChanged: if (page.following && !settle.running) page.toEnd()
        // The user's scroll leaves the newest message from its start: rows laid out at the top as the view moves
        // (their heights were estimates) must not pull it back to the end before its first step.
        onMovingChanged: page.following = !moving && page.maxExtent() - page.offset() < 100
        onContentYChanged: {
            page.lastOffset = page.offset()
            if (settle.running)
                return
            // Moved by the user, or put elsewhere (a kept reading position): it follows new rows only near the end.
            page.following = !moving && page.maxExtent() - page.offset() < 100
            // Passing the top on the way down to the newest message asks for no older page.
            if (page.settledOnce)
                page.model.scrolled(page.offset(), page.maxExtent())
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
        onClicked: {
            page.model.showLatest()
            page.scrollToLatest()
        }
    }

    ChatInput {
        id: input
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        enabled: page.model.usable
        isSending: page.model.isSending
        hint: page.model.inputHint
        onSend: function(text) {
            const sent = page.model.send(text)
            if (sent)
                page.scrollToLatest()
            return sent
        }
    }
}
