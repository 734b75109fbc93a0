/*
 * Answers order calls without requesting anything: the list becomes empty data, details are not
 * found, and invoices are neither accepted nor opened.
 */
#include "features/account/profile/PlaceholderOrdersNotifier.h"

namespace mz {

QCoro::Task<> PlaceholderOrdersNotifier::refresh() {
    m_page = 1;
    if (!m_state.isData())
        m_state = LoadState<Orders>::data({});
    // Sent on every refresh, even when the state was already data.
    emit stateChanged();
    co_return;
}

QCoro::Task<> PlaceholderOrdersNotifier::loadMore() {
    co_return;
}

QCoro::Task<Result<OrderDetail>> PlaceholderOrdersNotifier::loadOrderDetail(qint64) {
    co_return Result<OrderDetail>(NotFoundFailure(QStringLiteral("Order detail unavailable")));
}

QCoro::Task<std::optional<bool>> PlaceholderOrdersNotifier::submitInvoice(InvoiceRequest) {
    // A definite refusal, not an unknown outcome, so the invoice form shows its toast in the error
    // tone.
    co_return false;
}

const Provider<std::shared_ptr<OrdersNotifier>> ordersNotifierProvider{
    "ordersNotifierProvider",
    [](Ref&) -> std::shared_ptr<OrdersNotifier> { return std::make_shared<PlaceholderOrdersNotifier>(); }};

namespace {
// Takes the file by value, so the coroutine owns its copy.
QCoro::Task<bool> openNothing(InvoiceFile) {
    co_return false;
}
} // namespace

const Provider<InvoiceFileOpener> openInvoiceFileProvider{
    "openInvoiceFileProvider",
    [](Ref&) { return InvoiceFileOpener([](const InvoiceFile& file) { return openNothing(file); }); }};

} // namespace mz
