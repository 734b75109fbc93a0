/*
 * Gives screens a stable object for the personal centre's actions and a comparable copy of its
 * data. Each call fetches the present view model from the scope and runs the function stored in
 * it, so no outdated model is kept between calls. The tasks and results come back unchanged, and
 * failures are left to the caller.
 */
#include "features/account/profile/PersonalCentreNotifier.h"

namespace mz {

PersonalCentreState PersonalCentreState::of(const PersonalCentreViewModel& model) {
    // Filled by position, so the order must match the fields of PersonalCentreState; two swapped
    // bools would still compile. The actions are left out because std::function has no comparison
    // for the defaulted operator==.
    return {model.myDramas,      model.myDramasHasMore,   model.myDramasLoadingMore, model.orders,
            model.ordersHasMore, model.ordersLoadingMore, model.realNameStatus,      model.ordersBusy};
}

PersonalCentreNotifier::PersonalCentreNotifier(Ref ref) : m_ref(std::move(ref)) {}

PersonalCentreViewModel PersonalCentreNotifier::model() {
    return m_ref.read(personalCentreProvider);
}

PersonalCentreState PersonalCentreNotifier::state() {
    return m_ref.read(personalCentreStateProvider);
}

bool PersonalCentreNotifier::invoiceRequestsEnabled() {
    return model().invoiceRequestsEnabled;
}

// The model is a temporary that is destroyed when this returns, possibly before the task ends; its
// functions therefore must not be coroutines that use their captures later.
QCoro::Task<> PersonalCentreNotifier::reloadProfile() {
    return model().reloadProfile();
}
QCoro::Task<> PersonalCentreNotifier::refreshMyDramas() {
    return model().refreshMyDramas();
}
QCoro::Task<> PersonalCentreNotifier::loadMoreMyDramas() {
    return model().loadMoreMyDramas();
}
QCoro::Task<> PersonalCentreNotifier::refreshOrders() {
    return model().refreshOrders();
}
QCoro::Task<> PersonalCentreNotifier::loadMoreOrders() {
    return model().loadMoreOrders();
}
QCoro::Task<> PersonalCentreNotifier::reloadRealNameStatus() {
    return model().reloadRealNameStatus();
}
QCoro::Task<Result<OrderDetail>> PersonalCentreNotifier::loadOrderDetail(qint64 orderId) {
    return model().loadOrderDetail(orderId);
}
// An empty optional means that the outcome is unknown, and callers must keep it apart from false.
QCoro::Task<std::optional<bool>> PersonalCentreNotifier::submitInvoice(InvoiceRequest request) {
    return model().submitInvoice(std::move(request));
}
QCoro::Task<bool> PersonalCentreNotifier::downloadInvoice(const InvoiceFile& file) {
    return model().downloadInvoice(file);
}
LoadState<Orders> PersonalCentreNotifier::readOrders() {
    return model().readOrders();
}

const Provider<std::shared_ptr<PersonalCentreNotifier>> personalCentreNotifierProvider{
    "personalCentreNotifierProvider", [](Ref& ref) { return std::make_shared<PersonalCentreNotifier>(ref); }};

const Provider<PersonalCentreState> personalCentreStateProvider{
    "personalCentreStateProvider", [](Ref& ref) { return PersonalCentreState::of(ref.watch(personalCentreProvider)); }};

} // namespace mz
