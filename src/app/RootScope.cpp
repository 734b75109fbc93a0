#include "RootScope.h"

#include "AppRouter.h"
#include "AppWorkbenchDraftServices.h"

#include "RootProviders.h"
#include "core/config/CapabilityGate.h"
#include "core/routing/AppNavigator.h"
#include "core/storage/SecureStorage.h"
#include "features/account/api/AccountProjectOpener.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/api/MyDramasController.h"
#include "features/account/profile/ProfileNotifier.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/commerce/api/PurchaseRefreshers.h"
#include "features/commerce/orders/CommerceOrdersNotifier.h"
#include "features/commerce/orders/InvoiceFileOpening.h"
#include "features/commerce/payment/ChatPaymentRealtimeChannel.h"
#include "features/commerce/purchase/PurchaseAccount.h"
#include "features/home/controller/InspirationsListController.h"
#include "features/home/controller/InspirationsPagedController.h"
#include "features/home/dramas/MyDramasPagedController.h"
#include "features/support/api/ChatTransport.h"
#include "features/workbench/core/api/WorkbenchDraftServices.h"
#include "features/workbench/core/api/WorkbenchEntryOpener.h"
#include "features/workbench/core/api/WorkbenchSessionComposition.h"
#include "features/workbench/operations/pricing/BalanceNotifier.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"
#include "features/workbench/page/WorkbenchDraftSessionComposition.h"
#include "features/workbench/page/WorkbenchPageMembers.h"
#include "features/workbench/preview/api/AfterExportHook.h"
#include "features/workbench/script/api/InspirationsPageController.h"

namespace mz {

namespace {
std::optional<QString> avatarOf(const LoadState<UserProfile>& state) {
    // Loading keeps the previous profile, but the menu shows an avatar only for a loaded one.
    if (!state.isData() || !state.value)
        return std::nullopt;
    return state.value->avatar;
}

ProfileSummary summaryOf(const UserProfile& profile) {
    return ProfileSummary{profile.id, profile.nickname, profile.avatar.value_or(QString()),
                          profile.userNo.value_or(QString())};
}

PurchaseAccount purchaseAccountOf(const UserProfile& profile) {
    return PurchaseAccount{profile.id, profile.nickname, profile.avatar, profile.userNo};
}

// The balance refresher of a payment: a refresh whose answer failed leaves an error state, which counts as failed.
QCoro::Task<> refreshBalanceAfterPayment(std::shared_ptr<BalanceNotifier> balance) {
    auto refreshing = balance->refresh();
    co_await std::move(refreshing);
    if (balance->state().isError())
        throw StateError(QStringLiteral("balance: ") + balance->state().message);
}

QCoro::Task<> raisePricing(std::shared_ptr<PricingRevisionCounter> counter) {
    counter->raise();
    co_return;
}

QCoro::Task<> refreshWorks(Scope* scope, bool includeInspirations) {
    auto dramas = scope->read(myDramasControllerProvider);
    co_await dramas->refresh();
    if (includeInspirations) {
        auto inspirations = scope->read(inspirationsListControllerProvider);
        co_await inspirations->refresh();
    }
}
} // namespace

std::vector<Override> rootOverrides(const AppPlatformCapabilities& platform,
                                    std::shared_ptr<SecureStorage> secureStorage) {
    std::vector<Override> overrides;
    overrides.push_back(platformCapabilitiesProvider.overrideWithValue(platform));
    overrides.push_back(capabilityGateOverride());
    overrides.push_back(secureStorageProvider.overrideWithValue(std::move(secureStorage)));
    // The session epoch, the current user id and the session identity.
    for (auto& o : sessionViewRootOverrides())
        overrides.push_back(std::move(o));
    overrides.push_back(shellAvatarUrlProvider.overrideWith(
        [](Ref& ref) -> std::optional<QString> { return avatarOf(ref.watch(userProfileProvider)); }));
    overrides.push_back(chatAvatarUrlProvider.overrideWith(
        [](Ref& ref) -> std::optional<QString> { return avatarOf(ref.watch(userProfileProvider)); }));
    overrides.push_back(
        profileSummaryProvider.overrideWith([](Ref& ref) { return ref.watch(userProfileProvider).map(summaryOf); }));
    // The purchase page's account row shows the signed-in user's profile.
    overrides.push_back(purchaseAccountProvider.overrideWith(
        [](Ref& ref) { return ref.watch(userProfileProvider).map(purchaseAccountOf); }));
    // The draft session's resets, seeds and discards reach the workbench's controllers through the root scope.
    overrides.push_back(appWorkbenchDraftServicesOverride());
    overrides.push_back(workbenchDraftSessionActionsProvider.overrideWith([](Ref& ref) {
        return composeWorkbenchDraftSessionActions(ref.read(workbenchDraftServicesProvider),
                                                   ref.read(scriptCopyCacheHooksProvider));
    }));
    // The workbench's entries and the shell's hooks run over its session controller.
    overrides.push_back(
        workbenchEntryOpenerProvider.overrideWith([](Ref& ref) { return composeWorkbenchEntryOpener(ref.scope()); }));
    overrides.push_back(
        workbenchShellHooksProvider.overrideWith([](Ref& ref) { return composeWorkbenchShellHooks(ref.scope()); }));
    // The account's screens open projects through the workbench's entry, read when they open one.
    overrides.push_back(accountProjectOpenerProvider.overrideWith([](Ref& ref) {
        Scope* scope = &ref.scope();
        return AccountProjectOpener([scope](QObject* context, QString title, qint64 projectId, int step, bool replace) {
            return scope->read(workbenchEntryOpenerProvider)(context, std::move(title), projectId, step, replace);
        });
    }));
    overrides.push_back(worksChangedCallbackProvider.overrideWith([](Ref& ref) {
        Scope* scope = &ref.scope();
        return WorksChangedCallback(
            [scope](bool includeInspirations) { return refreshWorks(scope, includeInspirations); });
    }));
    // The user's dramas are the home feature's paged list.
    overrides.push_back(myDramasControllerOverride());
    // An applied export shows in the user's own dramas (and, when published, in the gallery).
    overrides.push_back(afterExportHookProvider.overrideWith([](Ref& ref) {
        Scope* scope = &ref.scope();
        return AfterExportHook([scope](bool publishToSquare) { return refreshWorks(scope, publishToSquare); });
    }));
    // The script step's gallery is the home feature's paged controller.
    overrides.push_back(
        inspirationsPageControllerProvider.overrideWith([](Ref& ref) { return makeInspirationsPageController(ref); }));
    // The workbench controllers' step members come from the step libraries.
    for (auto& o : workbenchPageOverrides())
        overrides.push_back(std::move(o));
    // The session controller attaches and detaches projects on the signed-in identity's task supervisor.
    overrides.push_back(workbenchProjectSupervisionOverride());
    // A project left while a task of it runs stays supervised.
    overrides.push_back(workbenchProjectTasksProbeOverride());
    // The token refresher keeps the customer-service connection on the current access token.
    overrides.push_back(chatTokenTransportOverride());
    // The payment watcher hears the pay-result notices of that same connection.
    overrides.push_back(chatPaymentRealtimeChannelOverride());
    // Screens navigate through the app's router.
    overrides.push_back(appNavigatorProvider.overrideWith(
        [](Ref& ref) -> std::shared_ptr<AppNavigator> { return ref.watch(routerProvider); }));
    // The API client signs the user out through the controller when the authentication stage gives up on a
    // request's session. Read at call time: the controller itself sits on the API client.
    overrides.push_back(apiAuthSessionInterceptorOverride([](Ref& ref) -> SessionExpiryCallback {
        Scope* scope = &ref.scope();
        return [scope](AuthSessionSnapshot snapshot) {
            return scope->read(authControllerProvider)->expireSession(std::move(snapshot));
        };
    }));
    // The personal centre shows the commerce feature's orders and opens their invoice files through it.
    overrides.push_back(
        openInvoiceFileProvider.overrideWith([](Ref& ref) { return ref.watch(commerceInvoiceFileOpenerProvider); }));
    overrides.push_back(ordersNotifierProvider.overrideWith(
        [](Ref& ref) -> std::shared_ptr<OrdersNotifier> { return ref.watch(commerceOrdersNotifierProvider); }));
    // A payment refreshes the workbench's balance and pricing quotes, which commerce does not see.
    overrides.push_back(balanceRefresherProvider.overrideWith([](Ref& ref) -> PurchaseRefresher {
        Scope* scope = &ref.scope();
        return [scope]() { return refreshBalanceAfterPayment(scope->read(balanceProvider)); };
    }));
    overrides.push_back(pricingRefresherProvider.overrideWith([](Ref& ref) -> PurchaseRefresher {
        Scope* scope = &ref.scope();
        return [scope]() { return raisePricing(scope->read(pricingRevisionCounterProvider)); };
    }));
    return overrides;
}

namespace {
Scope*& rootScopePointer() {
    static Scope* scope = nullptr;
    return scope;
}
} // namespace

Scope* rootScope() {
    return rootScopePointer();
}

std::unique_ptr<Scope> createRootScope(std::vector<Override> overrides) {
    auto scope = std::make_unique<Scope>(std::move(overrides));
    rootScopePointer() = scope.get();
    return scope;
}

} // namespace mz
