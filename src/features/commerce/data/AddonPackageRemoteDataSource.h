#pragma once

#include "features/commerce/data/PaymentRecords.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

class ApiClient;

// The add-on package endpoints: the catalogue, the prepay that opens an order, and the order query. Throws: HTTP
// errors unchanged, malformed answers as InvalidResponseFailure, refused arguments as ValidationFailure before
// anything is sent.
class AddonPackageRemoteDataSource {
public:
    // A fresh idempotency key per prepay; the retry of one request re-sends the same key.
    using KeySource = std::function<QString()>;
    AddonPackageRemoteDataSource(std::shared_ptr<ApiClient> api, KeySource keys);

    QCoro::Task<AddonPackages> fetchPackages();
    QCoro::Task<PaymentPrepay> prepay(AddonPurchaseRequest request, PaymentTradeType tradeType);
    QCoro::Task<AddonOrderStatus> queryOrder(qint64 orderId);

private:
    std::shared_ptr<ApiClient> m_api;
    KeySource m_keys;
};

} // namespace mz
