/*
 * Keeps the paged order list of the current account, loads order details and submits invoice
 * requests, announcing changes through changed(). The coroutines work on one Data object held by
 * shared_ptr, so a reply can still land after the notifier is gone. Before waiting for the service
 * they note a generation counter or token, often with the identity, and compare it afterwards; a
 * mismatch means that newer work or another account has taken over, and the reply is dropped. A
 * successful submit ends in a refresh, which starts again at page 1.
 */
#include "features/commerce/orders/CommerceOrdersNotifier.h"

#include "features/commerce/data/OrdersRepo.h"

#include <QSet>

namespace mz {

namespace {

using OrdersData = CommerceOrdersNotifier::Data;

constexpr int pageLimit = OrdersNotifier::pageSize;

// Exactly one of the two is set; refreshTask relies on this when it reads the failure of a result
// without a page.
struct PageResult {
    std::optional<OrdersPage> page;
    std::optional<AppFailure> failure;
};

QCoro::Task<PageResult> fetchPage(std::shared_ptr<OrdersData> data, int page) {
    if (!data->identity)
        co_return PageResult{std::nullopt, UnexpectedFailure(QStringLiteral("Account session unavailable"))};
    const SessionIdentity identity = *data->identity;
    // Refresh and load-more share this counter, so the later fetch wins whichever of them started
    // it. If it becomes 5 here and another fetch makes it 6, this reply is turned into a "Request
    // superseded" failure.
    const int generation = ++data->fetchGeneration;
    auto fetching = data->repo->fetchOrders(pageLimit, page);
    Result<OrdersPage> result = co_await std::move(fetching);
    if (data->disposed || data->fetchGeneration != generation || data->identity != identity)
        co_return PageResult{std::nullopt, UnexpectedFailure(QStringLiteral("Request superseded"))};
    if (result.isFailure())
        co_return PageResult{std::nullopt, result.failure()};
    co_return PageResult{std::move(result).value(), std::nullopt};
}

QCoro::Task<> refreshTask(std::shared_ptr<OrdersData> data) {
    if (data->disposed)
        co_return;
    // This counter also calls off a load-more in flight, which compares it after its wait. That
    // task then leaves without touching page or loadingMore, so both are reset here.
    const int generation = ++data->refreshGeneration;
    data->loadingMore = false;
    data->page = 1;
    data->state = data->state.toLoading();
    data->changed();
    auto fetching = fetchPage(data, 1);
    const PageResult result = co_await std::move(fetching);
    if (data->disposed || data->refreshGeneration != generation)
        co_return;
    if (result.page) {
        data->total = result.page->total;
        data->state = LoadState<Orders>::data(result.page->list);
    } else {
        // The state's dataValue() goes into the error state, so a list already loaded can be
        // carried through a failed refresh.
        data->state = LoadState<Orders>::error(result.failure->userMessage(), data->state.dataValue());
    }
    data->changed();
}

QCoro::Task<> loadMoreTask(std::shared_ptr<OrdersData> data) {
    // Stops when the pages asked for so far cover the total. If the page size were 20 and the
    // total 45, page 2 gives 40 and loads on, page 3 gives 60 and stops. The product is widened to
    // 64 bits before it is compared.
    if (data->disposed || data->loadingMore || qint64(data->page) * pageLimit >= data->total || !data->state.isData())
        co_return;
    const int generation = data->refreshGeneration;
    data->loadingMore = true;
    ++data->page;
    data->changed();
    auto fetching = fetchPage(data, data->page);
    const PageResult result = co_await std::move(fetching);
    if (data->disposed || data->refreshGeneration != generation)
        co_return;
    data->loadingMore = false;
    // A page that lands when the list is no longer shown as data has nothing to extend: it is dropped and asked
    // for again on the next load.
    if (result.page && data->state.isData()) {
        data->total = result.page->total;
        Orders list = *data->state.value;
        // With offset paging, newest first, an order made since the last page shifts a listed row onto this one.
        QSet<qint64> listed;
        for (const Order& order : std::as_const(list))
            listed.insert(order.id);
        // With 9, 8, 7 listed and a page of 7, 6, 5 arriving, 7 is skipped and 6 and 5 are
        // appended. Inserting each new id also catches one repeated within the page.
        for (const Order& order : std::as_const(result.page->list)) {
            if (!listed.contains(order.id)) {
                listed.insert(order.id);
                list.append(order);
            }
        }
        data->state = LoadState<Orders>::data(std::move(list));
    } else {
        // Takes back the increment made before the fetch, so the next call asks for the same page
        // again.
        --data->page;
    }
    data->changed();
}

QCoro::Task<Result<OrderDetail>> detailTask(std::shared_ptr<OrdersData> data, qint64 orderId) {
    if (!data->identity)
        co_return Result<OrderDetail>(UnexpectedFailure(QStringLiteral("Account session unavailable")));
    const SessionIdentity identity = *data->identity;
    // Only the latest detail request counts: if order 8 is asked for while order 7 is still
    // loading, the call for 7 ends as superseded. The list has its own counters, so a refresh and
    // a detail load do not cancel each other.
    const int generation = ++data->detailGeneration;
    auto loading = data->repo->fetchOrderDetail(orderId);
    Result<OrderDetail> result = co_await std::move(loading);
    if (data->identity != identity || data->detailGeneration != generation)
        co_return Result<OrderDetail>(UnexpectedFailure(QStringLiteral("Request superseded")));
    co_return result;
}

// A refusal that may follow a request the service took: the reply was lost or unreadable, the service failed after
// taking it, or a re-sent request found the invoice already applied for.
bool outcomeUnknown(const AppFailure& failure) {
    switch (failure.kind()) {
    case AppFailureKind::network:
    case AppFailureKind::server:
    case AppFailureKind::unavailable:
    case AppFailureKind::invalidResponse:
    case AppFailureKind::conflict:
        return true;
    // The remaining kinds count as plain refusals, which submitTask reports without reading the
    // order back.
    default:
        return false;
    }
}

// The order's invoice is the one this request asked for (not one another device applied for).
bool invoiceMatches(const InvoiceRecord& invoice, const InvoiceRequest& request) {
    return invoice.invoiceType == invoiceTypeWireValue(request.type) && invoice.title == request.title &&
           invoice.taxNo == request.taxNo && invoice.remark == request.remark;
}

const QString invoiceUnsettledText = QStringLiteral("发票申请结果确认中，请稍后刷新订单查看");

// Returns true when the request was applied, false when it was refused, not started or overtaken
// by another account, and nothing when the outcome could not be found out.
QCoro::Task<std::optional<bool>> submitTask(std::shared_ptr<OrdersData> data, InvoiceRequest request) {
    if (!data->identity)
        co_return false;
    const SessionIdentity identity = *data->identity;
    const std::optional<int> token = data->invoices.begin();
    if (!token)
        co_return false;
    const qint64 orderId = request.orderId;
    // Taken before the state turns to loading, so the same list can be shown again after either
    // outcome.
    const std::optional<Orders> list = data->state.value;
    data->state = LoadState<Orders>::loading(list);
    data->changed();
    // Tested after both waits below, since the account may change during either. accountChanged
    // replaces the identity and invalidates the token, and it has already reset the state, so an
    // overtaken submit leaves the state alone.
    const auto superseded = [data, identity, token] {
        return data->identity != identity || !data->invoices.isBusy() || data->invoices.generation() != *token;
    };
    auto submitting = data->repo->submitInvoiceRequest(request);
    Result<void> result = co_await std::move(submitting);
    if (superseded()) {
        data->invoices.finish(*token);
        co_return false;
    }
    // An unknown outcome is settled by the order itself: an invoice on it means the request was applied.
    std::optional<QString> unsettled;
    if (result.isFailure() && outcomeUnknown(result.failure())) {
        // Asks the repository directly and not through detailTask, which would supersede a detail
        // load the user has open.
        auto reading = data->repo->fetchOrderDetail(orderId);
        const Result<OrderDetail> detail = co_await std::move(reading);
        if (superseded()) {
            data->invoices.finish(*token);
            co_return false;
        }
        // A failed read leaves the outcome open, a matching invoice turns the failure into
        // success, and a different one becomes a conflict unless the failure already is one. With
        // no invoice on the order the first failure stands: after a lost reply the network failure
        // is reported.
        if (detail.isFailure())
            unsettled = invoiceUnsettledText;
        else if (const auto& invoice = detail.value().invoice; invoice && invoiceMatches(*invoice, request))
            result = Result<void>();
        else if (invoice && result.failure().kind() != AppFailureKind::conflict)
            result = Result<void>(ConflictFailure(QStringLiteral("Order already has another invoice")));
    }
    data->invoices.finish(*token);
    if (result.isFailure()) {
        data->state = LoadState<Orders>::error(unsettled.value_or(result.failure().userMessage()), list);
        data->changed();
        // Not known yet is no refusal.
        if (unsettled)
            co_return std::nullopt;
        co_return false;
    }
    // The former list is put back first, so the refresh that follows starts from it and not from
    // the submit's loading state.
    data->state = list ? LoadState<Orders>::data(*list) : LoadState<Orders>::loading();
    data->changed();
    auto reloading = refreshTask(data);
    co_await std::move(reloading);
    // An account change during the reload makes this false, though the request itself went through
    // for the former account.
    co_return data->identity == identity;
}

} // namespace

CommerceOrdersNotifier::CommerceOrdersNotifier(std::shared_ptr<OrdersRepo> repo,
                                               std::optional<SessionIdentity> identity)
    : m_data(std::make_shared<OrdersData>()) {
    m_data->repo = std::move(repo);
    m_data->identity = std::move(identity);
    m_data->owner = this;
}

// The public methods are not coroutines themselves; they pass m_data by value to one, whose frame
// then never refers to this.
QCoro::Task<> CommerceOrdersNotifier::refresh() {
    return refreshTask(m_data);
}

QCoro::Task<> CommerceOrdersNotifier::loadMore() {
    return loadMoreTask(m_data);
}

QCoro::Task<Result<OrderDetail>> CommerceOrdersNotifier::loadOrderDetail(qint64 orderId) {
    return detailTask(m_data, orderId);
}

QCoro::Task<std::optional<bool>> CommerceOrdersNotifier::submitInvoice(InvoiceRequest request) {
    return submitTask(m_data, std::move(request));
}

void CommerceOrdersNotifier::accountChanged(const std::optional<SessionIdentity>& identity) {
    // A session update that keeps the identity must not throw away the list or cancel running
    // requests.
    if (identity == m_data->identity)
        return;
    m_data->identity = identity;
    // Each kind of running work watches its own counter, so all of them have to move on before the
    // new account's state is announced.
    ++m_data->fetchGeneration;
    ++m_data->detailGeneration;
    m_data->invoices.invalidate();
    ++m_data->refreshGeneration;
    m_data->loadingMore = false;
    m_data->page = 1;
    m_data->total = 0;
    m_data->state = LoadState<Orders>::loading();
    m_data->changed();
}

void CommerceOrdersNotifier::dispose() {
    m_data->disposed = true;
    // Running coroutines still hold the data, so the pointer back to the notifier is cleared.
    m_data->owner = nullptr;
}

const Provider<std::shared_ptr<CommerceOrdersNotifier>> commerceOrdersNotifierProvider{
    "commerceOrdersNotifierProvider", [](Ref& ref) {
        auto notifier = std::make_shared<CommerceOrdersNotifier>(ref.watch(ordersRepoProvider),
                                                                 sessionIdentityOf(ref.read(authSessionViewProvider)));
        // The callbacks hold the notifier weakly so that they do not prolong its life. The
        // identity is read once for the constructor, and later changes reach the same notifier
        // through accountChanged.
        std::weak_ptr<CommerceOrdersNotifier> weak = notifier;
        ref.listen<AuthSessionView>(authSessionViewProvider,
                                    [weak](const AuthSessionView&, const AuthSessionView& next) {
                                        if (auto held = weak.lock())
                                            held->accountChanged(sessionIdentityOf(next));
                                    });
        ref.onDispose([weak] {
            if (auto held = weak.lock())
                held->dispose();
        });
        return notifier;
    }};

} // namespace mz
