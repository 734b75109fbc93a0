import QtQuick
import QtQuick.Window
import Mozhou.Design
import Mozhou.Account

// The personal centre's orders: loading, the failure with "重试", "暂无订单", or one card per order; a card opens
// the order's detail (one at a time), and the detail's "开发票" opens the invoice form.
Item {
    id: tab

    required property ProfilePageController controller
    // The page's scroll view, whose shown part decides which cards are made.
    property Flickable viewport: null

    implicitHeight: tab.controller.ordersView === "data"
                    ? track.height + 48 + (tab.controller.ordersLoadingMore ? 36 : 0) : 320

    // Where the keyboard leaves the list backwards: the stops before it (before every item of the tab).
    Item {
        id: before
        width: 0
        height: 0
    }
    AppLoadingIndicator {
        anchors.centerIn: parent
        visible: tab.controller.ordersView === "loading"
        size: 40
    }
    AppErrorState {
        objectName: "profile-orders-error"
        anchors.fill: parent
        visible: tab.controller.ordersView === "error"
        message: tab.controller.ordersError
        actionLabel: "重试"
        hasAction: true
        onAction: tab.controller.retryOrders()
    }
    AppEmptyState {
        objectName: "profile-orders-empty"
        anchors.fill: parent
        visible: tab.controller.ordersView === "empty"
        iconName: "receipt"
        title: "暂无订单"
    }
    // The cards lie in the page's scroll view and do not scroll by themselves, yet only those near the part that
    // the view shows are made: the list is a window as high as the view, kept over the shown part of the room that
    // all the cards take (`track`), its content moved with it so that the list's content start stands at the
    // room's top. That start (the list's origin) moves while the list estimates the cards it has not made; the page
    // moves with it, so the cards in sight stay where they are.
    Item {
        id: track
        visible: list.visible
        x: 24
        y: 24
        width: parent.width - 48
        // Set by the placing, not bound: its change moves the page, which moves the list again.
        height: 0
    }
    ListView {
        id: list
        objectName: "profile-orders-list"
        visible: tab.controller.ordersView === "data"
        x: track.x
        width: track.width
        height: 1
        spacing: 12
        interactive: false
        keyNavigationEnabled: false
        activeFocusOnTab: false
        // Cards beyond the window are made (and not drawn) this far ahead, so that the one the keyboard goes to
        // next exists.
        cacheBuffer: 480
        model: tab.controller.orders

        property bool placing: false
        // A change that came while placing: the room, the page or a card moved under the placing.
        property bool placeAgain: false
        // The focused card, kept in sight while the list settles under it: a card takes its height and the list
        // moves the cards after it and its end only as it is next laid out, often after the card was shown. Let go
        // when the focus leaves it or when the page is scrolled by other means.
        property Item kept: null
        // The origin the page was last placed for.
        property real placedOrigin: 0
        // Places the window, again while anything changed under it, and shows the kept card after every pass. A
        // pass runs again only when something moved, and the scroll to the card moves nothing once it is in sight.
        function place() {
            if (placing) {
                placeAgain = true;
                return;
            }
            placing = true;
            for (let pass = 0; pass < 16; ++pass) {
                placeAgain = false;
                placeOnce();
                if (kept && !kept.activeFocus)
                    kept = null;
                if (kept)
                    tab.scrollTo(kept);
                if (!placeAgain)
                    break;
            }
            placing = false;
        }
        // A card's place in the room is its content position less the origin.
        function roomY(contentY) {
            return contentY - list.originY;
        }
        // A long move goes in steps no longer than what the list keeps made, so every card is laid out after its
        // neighbour and none is placed by an estimate of the heights of cards never made. The list stands where its
        // content is at every step, so a card's place in the page is right whenever it is read.
        function placeOnce() {
            // Cards added or removed are laid out at once, not at the next frame, so the room is measured right.
            list.forceLayout();
            const view = tab.viewport;
            const end = Math.max(0, list.contentHeight);
            if (track.height !== end)
                track.height = end;
            if (view && list.originY !== placedOrigin) {
                const shift = list.originY - placedOrigin;
                placedOrigin = list.originY;
                const highest = Math.max(view.originY, view.originY + view.contentHeight - view.height);
                view.contentY = Math.max(view.originY, Math.min(highest, view.contentY - shift));
            }
            const shownTop = view ? track.mapFromItem(view, 0, 0).y : 0;
            const h = Math.max(1, Math.min(end, view ? view.height : end));
            const top = Math.max(0, Math.min(end - h, shownTop));
            const step = h + list.cacheBuffer;
            for (let steps = 0; steps < 1000 && Math.abs(top - roomY(list.contentY)) > step; ++steps) {
                list.contentY += top > roomY(list.contentY) ? step : -step;
                list.y = track.y + roomY(list.contentY);
            }
            list.height = h;
            list.contentY = list.originY + top;
            list.y = track.y + roomY(list.contentY);
        }
        Connections {
            target: tab.viewport
            function onContentYChanged() {
                // Scrolled by other means than the placing (the wheel, a drag, the walk to a card not made yet):
                // the card is let go, or it would hold the page where the user scrolls away from it.
                if (!list.placing)
                    list.kept = null;
                list.place();
            }
            function onHeightChanged() { list.place(); }
        }
        onContentHeightChanged: place()
        onOriginYChanged: place()
        onCountChanged: place()
        onVisibleChanged: place()
        Component.onCompleted: place()

        delegate: OrderCard {
            required property int index
            width: list.width
            onOpened: tab.openDetail(orderId, index)
            // A card made ahead may settle at its place only when the list is next laid out: the focused one
            // stays in sight, unless the page was scrolled away from it since.
            onActiveFocusChanged: if (activeFocus) tab.reveal(this)
            onYChanged: if (activeFocus && list.kept === this) tab.reveal(this)
            onHeightChanged: if (activeFocus && list.kept === this) tab.reveal(this)
        }

        // Tab and Shift+Tab go from card to card in the list's order, whichever cards exist and in whatever order
        // they were made; past the first or last card they go on to what stands before or after the list.
        function rowOf(item) {
            for (let up = item; up; up = up.parent) {
                if (up.parent === list.contentItem)
                    return up;
            }
            return null;
        }
        function walk(forward) {
            const row = rowOf(list.Window.activeFocusItem);
            if (!row)
                return false;
            const next = row.index + (forward ? 1 : -1);
            const reason = forward ? Qt.TabFocusReason : Qt.BacktabFocusReason;
            if (next < 0 || next >= list.count) {
                const beside = (forward ? after : before).nextItemInFocusChain(forward);
                if (!beside || rowOf(beside))
                    return false;
                beside.forceActiveFocus(reason);
                return true;
            }
            let target = list.itemAtIndex(next);
            if (!target && tab.viewport) {
                // Beyond the made cards: bring the next one's place into view first.
                tab.viewport.contentY += forward ? row.height : -row.height;
                list.forceLayout();
                target = list.itemAtIndex(next);
            }
            if (!target)
                return false;
            target.forceActiveFocus(reason);
            return true;
        }
        AppTabWalker {
            scope: list
        }
    }
    // Where the keyboard leaves the list forwards: the stops after it in the window's order.
    Item {
        id: after
        anchors.top: track.bottom
        width: 0
        height: 0
    }
    AppSpinner {
        visible: tab.controller.ordersView === "data" && tab.controller.ordersLoadingMore
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: track.bottom
        anchors.topMargin: 12
        width: 24
        height: 24
    }

    // Keeps the card in sight: shown through a placing, which first lays the list out, so that the page's end is
    // the one the card's place and height make (a page that ends short of the card would stop the scroll there).
    function reveal(card) {
        list.kept = card;
        list.place();
    }
    // Scrolls the page the least distance that shows the card whole.
    function scrollTo(card) {
        const view = tab.viewport;
        if (!view || !card || view.height <= 0)
            return;
        const top = card.mapToItem(view.contentItem, 0, 0).y;
        const bottom = top + card.height;
        let target = view.contentY;
        if (bottom + 12 > view.contentY + view.height)
            target = bottom + 12 - view.height;
        if (top - 12 < target)
            target = top - 12;
        target = Math.max(view.originY, Math.min(view.originY + view.contentHeight - view.height, target));
        if (target !== view.contentY)
            view.contentY = target;
    }

    // The place of the card whose detail (or invoice form) is open: the keyboard goes back to it when that closes.

    property int returnFocusIndex: -1

    function openDetail(orderId, index) {
        const detail = tab.controller.openOrderDetail(orderId, tab);
        if (!detail)
            return;
        tab.returnFocusIndex = index;
        detailDialog.createObject(tab, { model: detail });
    }
    // The card may have been made anew meanwhile (the list reloads after an invoice request): found by its place.
    function restoreFocus() {
        const card = tab.returnFocusIndex >= 0 ? list.itemAtIndex(tab.returnFocusIndex) : null;
        if (card && card.visible)
            card.forceActiveFocus(Qt.OtherFocusReason);
    }

    Component {
        id: detailDialog
        OrderDetailDialog {
            onClosed: {
                tab.controller.orderDetailClosed();
                if (!formFollows)
                    tab.restoreFocus();
                destroy();
            }
            onApplyInvoice: (form) => formDialog.createObject(tab, { model: form })
        }
    }
    Component {
        id: formDialog
        InvoiceRequestForm {
            onClosed: {
                tab.restoreFocus();
                destroy();
            }
        }
    }
}
