#pragma once

#include "features/workbench/operations/model/PricingTaskKey.h"

#include "core/result/JsonFwd.h"

#include <nlohmann/json.hpp>

#include <QString>

namespace mz {

// One quote request. Validated on construction (ArgumentError naming the field): projectId at least 1; the
// idempotency key 1 to 64 characters after trimming (stored trimmed); a scope with a non-blank text "type",
// stored as its canonical copy.
class WorkbenchV2QuoteRequest {
public:
    WorkbenchV2QuoteRequest(QString idempotencyKey, WorkbenchV2PricingTaskKey pricingTaskKey, qint64 projectId,
                            const Json& scope);

    qint64 projectId() const { return m_projectId; }
    WorkbenchV2PricingTaskKey pricingTaskKey() const { return m_pricingTaskKey; }
    const Json& scope() const { return m_scope; }
    const QString& idempotencyKey() const { return m_idempotencyKey; }

    // The request body: "projectId", "pricingTaskKey", "scope", "idempotencyKey", in this order.
    Json toWireJson() const;

    bool operator==(const WorkbenchV2QuoteRequest& other) const;
    // The key is a credential of the submission: never printed.
    QString toString() const;

private:
    qint64 m_projectId;
    WorkbenchV2PricingTaskKey m_pricingTaskKey;
    Json m_scope;
    QString m_idempotencyKey;
};

} // namespace mz
