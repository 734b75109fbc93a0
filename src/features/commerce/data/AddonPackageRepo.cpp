/*
 * Wraps the remote data source so that its exceptions reach callers as failed Results, and
 * registers the providers built on it. The catalogue provider goes the other way: loadPackages
 * unwraps the Result and throws its failure, which becomes the provider's error. The reload
 * provider hands out a function that invalidates the catalogue in its scope.
 */
#include "features/commerce/data/AddonPackageRepo.h"

#include "features/commerce/data/AddonPackageRemoteDataSource.h"

#include "core/async/IdSource.h"
#include "core/network/NetworkProviders.h"
#include "core/result/GuardedCall.h"

namespace mz {

QCoro::Task<Result<AddonPackages>> RemoteAddonPackageRepo::getPackages() {
    // The action captures this local copy rather than `this`, so the remote stays alive for a call
    // still running after the repository is gone. The other two methods do the same.
    auto remote = m_remote;
    auto action = [remote]() { return remote->fetchPackages(); };
    return guardRepositoryCall(QStringLiteral("AddonPackageRepo.getPackages"), std::move(action));
}

QCoro::Task<Result<PaymentPrepay>> RemoteAddonPackageRepo::createSession(AddonPurchaseRequest request,
                                                                         PaymentTradeType tradeType) {
    auto remote = m_remote;
    auto action = [remote, request, tradeType]() { return remote->prepay(request, tradeType); };
    return guardRepositoryCall(QStringLiteral("AddonPackageRepo.createSession"), std::move(action));
}

QCoro::Task<Result<AddonOrderStatus>> RemoteAddonPackageRepo::querySession(qint64 orderId) {
    auto remote = m_remote;
    auto action = [remote, orderId]() { return remote->queryOrder(orderId); };
    return guardRepositoryCall(QStringLiteral("AddonPackageRepo.querySession"), std::move(action));
}

const Provider<std::shared_ptr<AddonPackageRepo>> addonPackageRepoProvider{
    "addonPackageRepoProvider", [](Ref& ref) -> std::shared_ptr<AddonPackageRepo> {
        // Watching the client ties the repository to it: a changed client leads to a new
        // repository, and through it to a new catalogue load.
        auto remote = std::make_shared<AddonPackageRemoteDataSource>(ref.watch(apiClientProvider),
                                                                     [] { return generateUuidV4(); });
        return std::make_shared<RemoteAddonPackageRepo>(std::move(remote));
    }};

namespace {
// Owns the repository through its by-value parameter for as long as the load is suspended.
QCoro::Task<AddonPackages> loadPackages(std::shared_ptr<AddonPackageRepo> repo) {
    auto loading = repo->getPackages();
    Result<AddonPackages> result = co_await std::move(loading);
    // The failure itself is the provider's error.
    if (result.isFailure())
        throw result.failure();
    co_return std::move(result).value();
}
} // namespace

const Provider<AsyncValue<AddonPackages>> addonPackagesProvider = makeAsyncProvider<AddonPackages>(
    "addonPackagesProvider", [](Ref& ref) { return loadPackages(ref.watch(addonPackageRepoProvider)); });

const Provider<std::function<void()>> addonPackagesReloadProvider{
    "addonPackagesReloadProvider", [](Ref& ref) -> std::function<void()> {
        // A plain pointer, so the returned function must not be called after the scope is
        // destroyed.
        Scope* scope = &ref.scope();
        return [scope] { scope->invalidate(addonPackagesProvider); };
    }};

} // namespace mz
