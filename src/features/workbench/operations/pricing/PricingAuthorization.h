#pragma once

#include "features/workbench/operations/model/PricingOperationSession.h"

#include "core/async/Clock.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mz {

// Fetches a fresh session for the operation being confirmed.
using PricingSessionFetch = std::function<QCoro::Task<PricingOperationSession>()>;

namespace pricingMessages {
inline const QString quoteChanged = QStringLiteral("报价已更新，请再次确认");
inline const QString insufficient = QStringLiteral("积分不足，请先充值");
inline const QString fetchFailed = QStringLiteral("报价获取失败，请重试");
inline const QString refreshFailed = QStringLiteral("报价更新失败，请重试");
} // namespace pricingMessages

// True when now plus the margin is not before the session's expiry: a session expiring in exactly the margin is
// stale, one expiring a microsecond later is fresh.
bool isStale(const PricingFreshnessPolicy& policy, const PricingOperationSession& session, TimePoint now);

// A held session: not enough points → "积分不足，请先充值" (needs recharge); stale → "报价已更新，请再次确认"; else an
// authorization with the request's task, the key and the token.
PricingConfirmation authorizePricingSession(const PricingFreshnessPolicy& policy,
                                            const PricingOperationSession& session, TimePoint now);

// Confirms a price; never fails: a fresh held session is authorized without a fetch, otherwise a fresh one is
// fetched and every fetch failure becomes one of the two fetch messages.
QCoro::Task<PricingConfirmation> confirmPricing(PricingFreshnessPolicy policy, TimePoint now, PricingSessionFetch fetch,
                                                std::optional<PricingOperationSession> held);

// ArgumentError "Pricing authorization task <task> does not match <expected>" unless the tasks are equal.
void expectPricingAuthorization(const PricingOperationAuthorization& authorization, PricingTask expected);

} // namespace mz
