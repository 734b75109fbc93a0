/*
 * Builds one quote request, refusing bad input in the constructor so that an existing object
 * always holds a positive project, a usable key and a typed scope. The scope is kept as one
 * canonical copy, which serves the wire body, the comparison and, through
 * WorkbenchV2Quote::toSession(), the payload of the priced operation.
 */
#include "WorkbenchV2QuoteRequest.h"

#include "features/workbench/operations/model/CanonicalJson.h"

#include "core/result/Exceptions.h"

namespace mz {

WorkbenchV2QuoteRequest::WorkbenchV2QuoteRequest(QString idempotencyKey, WorkbenchV2PricingTaskKey pricingTaskKey,
                                                 qint64 projectId, const Json& scope)
    : m_projectId(projectId), m_pricingTaskKey(pricingTaskKey), m_idempotencyKey(idempotencyKey.trimmed()) {
    if (projectId < 1)
        throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("projectId"));
    // The initializer has already trimmed the key, so surrounding blanks do not count towards the
    // limit. size() counts UTF-16 units: 64 pass, 65 fail, and a character outside the basic plane
    // counts as two.
    if (m_idempotencyKey.isEmpty() || m_idempotencyKey.size() > 64)
        throw ArgumentError(QStringLiteral("must contain between 1 and 64 characters"),
                            QStringLiteral("idempotencyKey"));
    // The order of the tests matters: the const operator[] needs an object that has the key, and
    // get<std::string>() needs a string value. Each test guards the one after it.
    const bool hasType = scope.is_object() && scope.contains("type") && scope["type"].is_string() &&
                         !QString::fromStdString(scope["type"].get<std::string>()).trimmed().isEmpty();
    if (!hasType)
        throw ArgumentError(QStringLiteral("must contain a type"), QStringLiteral("scope"));
    m_scope = canonicalJsonMap(scope);
}

Json WorkbenchV2QuoteRequest::toWireJson() const {
    Json body = Json::object();
    body["projectId"] = m_projectId;
    body["pricingTaskKey"] = wireKey(m_pricingTaskKey).toStdString();
    body["scope"] = m_scope;
    body["idempotencyKey"] = m_idempotencyKey.toStdString();
    return body;
}

// The idempotency key takes part, so two requests for the same project, task and scope are unequal
// when their keys differ.
bool WorkbenchV2QuoteRequest::operator==(const WorkbenchV2QuoteRequest& other) const {
    return m_projectId == other.m_projectId && m_pricingTaskKey == other.m_pricingTaskKey && m_scope == other.m_scope &&
           m_idempotencyKey == other.m_idempotencyKey;
}

// The project id fills %1 first; the last two values are then filled in one pass, so a "%2" inside
// the scope's own text is not taken for a placeholder.
QString WorkbenchV2QuoteRequest::toString() const {
    return QStringLiteral(
               "WorkbenchV2QuoteRequest(projectId: %1, pricingTaskKey: %2, scope: %3, credentials: redacted)")
        .arg(m_projectId)
        .arg(wireKey(m_pricingTaskKey), QString::fromStdString(m_scope.dump()));
}

} // namespace mz
