#pragma once

#include "features/workbench/operations/model/PricingTaskKey.h"

#include "core/async/Clock.h"
#include "core/result/JsonFwd.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace mz {

class PricingOperationSession;
class WorkbenchV2QuoteRequest;

// One parsed point quote. make() checks, in order: identity, context version and quantity at least 1; no negative
// point value; a present token not blank; a submittable quote carries a token and an expiry (each an
// InvalidResponseFailure).
struct WorkbenchV2Quote {
    qint64 projectId = 0;
    WorkbenchV2PricingTaskKey task = WorkbenchV2PricingTaskKey::scriptGeneration;
    qint64 contextVersion = 0;
    qint64 quantity = 0;
    qint64 totalPoints = 0;
    qint64 unitPoints = 0;
    // Canonical copies, in the reply's order.
    Json groups = Json::array();
    qint64 balance = 0;
    bool enough = false;
    bool canSubmit = false;
    // Trimmed; a credential.
    std::optional<QString> pointQuoteToken;
    std::optional<TimePoint> pointQuoteExpiresAt;

    static WorkbenchV2Quote make(WorkbenchV2Quote quote);

    // The session a submission confirms: ArgumentError "Quote identity must match its request" when the quote
    // answers another project or key; StateError "This quote cannot authorize a task submission" when it cannot be
    // submitted or lacks its token or expiry, unless it cannot be submitted because the balance is short: then a
    // session without a token that only ever refuses (its expiry the quote's, else long past).
    PricingOperationSession toSession(const WorkbenchV2QuoteRequest& request) const;

    bool operator==(const WorkbenchV2Quote&) const = default;
    QString toString() const;
};

// The quote of one custom style reference image.
struct StyleReferenceQuote {
    qint64 unitPoints = 0;
    qint64 totalPoints = 0;
    bool enough = false;
    bool canSubmit = false;
    std::optional<QString> pointQuoteToken;
    std::optional<TimePoint> pointQuoteExpiresAt;

    bool operator==(const StyleReferenceQuote&) const = default;
    QString toString() const;
};

} // namespace mz
