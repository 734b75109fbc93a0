#pragma once

#include "features/commerce/data/PaymentRecords.h"

#include "core/result/Result.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

class AddonPackageRemoteDataSource;

// The add-on package service as Results; never throws.
class AddonPackageRepo {
public:
    virtual ~AddonPackageRepo() = default;
    virtual QCoro::Task<Result<AddonPackages>> getPackages() = 0;
    virtual QCoro::Task<Result<PaymentPrepay>> createSession(AddonPurchaseRequest request,
                                                             PaymentTradeType tradeType) = 0;
    virtual QCoro::Task<Result<AddonOrderStatus>> querySession(qint64 orderId) = 0;
};

class RemoteAddonPackageRepo final : public AddonPackageRepo {
public:
    explicit RemoteAddonPackageRepo(std::shared_ptr<AddonPackageRemoteDataSource> remote)
        : m_remote(std::move(remote)) {}
    QCoro::Task<Result<AddonPackages>> getPackages() override;
    QCoro::Task<Result<PaymentPrepay>> createSession(AddonPurchaseRequest request, PaymentTradeType tradeType) override;
    QCoro::Task<Result<AddonOrderStatus>> querySession(qint64 orderId) override;

private:
    std::shared_ptr<AddonPackageRemoteDataSource> m_remote;
};

extern const Provider<std::shared_ptr<AddonPackageRepo>> addonPackageRepoProvider;
// The catalogue; its error holds the AppFailure itself.
extern const Provider<AsyncValue<AddonPackages>> addonPackagesProvider;
// Fetches the catalogue again on its next read (the purchase page's retry).
extern const Provider<std::function<void()>> addonPackagesReloadProvider;

} // namespace mz
