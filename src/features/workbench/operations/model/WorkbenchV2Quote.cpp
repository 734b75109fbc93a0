/*
 * Checks a parsed point quote and turns it into the session that a submission is confirmed with.
 * make() takes the quote by value, refuses inconsistent data, and hands back the same quote with
 * its token trimmed and its groups replaced by canonical copies. toSession() then ties the quote
 * to the request it answers and copies its prices into display text. The fields are public, so a
 * quote can exist without passing through make(); toSession() therefore tests the token and expiry
 * again. The toString() methods leave the token out.
 */
#include "WorkbenchV2Quote.h"

#include "features/workbench/operations/model/CanonicalJson.h"
#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/operations/model/WorkbenchV2QuoteRequest.h"

#include "core/async/UtcTime.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"

namespace mz {

WorkbenchV2Quote WorkbenchV2Quote::make(WorkbenchV2Quote quote) {
    // Zero is refused here, so a quote whose identity, context version or quantity was left at its
    // default of 0 fails.
    if (quote.projectId < 1 || quote.contextVersion < 1 || quote.quantity < 1)
        throw InvalidResponseFailure(
            QStringLiteral("V2 quote returned invalid identity, context version, or quantity"));
    // Zero points are accepted: a free operation and an empty balance are both valid answers.
    if (quote.totalPoints < 0 || quote.unitPoints < 0 || quote.balance < 0)
        throw InvalidResponseFailure(QStringLiteral("V2 quote returned a negative point value"));
    if (quote.pointQuoteToken && quote.pointQuoteToken->trimmed().isEmpty())
        throw InvalidResponseFailure(QStringLiteral("V2 quote returned a blank credential"));
    // A quote that cannot be submitted may lack the token, the expiry or both.
    if (quote.canSubmit && (!quote.pointQuoteToken || !quote.pointQuoteExpiresAt))
        throw InvalidResponseFailure(QStringLiteral("Submittable quote is missing credentials"));
    if (quote.pointQuoteToken)
        quote.pointQuoteToken = quote.pointQuoteToken->trimmed();
    // The copies go into a separate array because the loop is still reading quote.groups; the
    // member is replaced only afterwards. A null groups value has nothing to iterate and ends up
    // as an empty array.
    Json groups = Json::array();
    for (const auto& group : quote.groups)
        groups.push_back(canonicalJsonMap(group));
    quote.groups = std::move(groups);
    return quote;
}

PricingOperationSession WorkbenchV2Quote::toSession(const WorkbenchV2QuoteRequest& request) const {
    if (projectId != request.projectId() || task != request.pricingTaskKey())
        throw ArgumentError(QStringLiteral("Quote identity must match its request"));
    // A balance short of the price is an answer the user acts on (recharge), not a failed quote.
    const bool shortOfPoints = !canSubmit && !enough;
    // With canSubmit false, enough true throws, while enough false passes as a short balance. With
    // canSubmit true, a missing token or expiry throws. Past this line a quote that is not short
    // holds both optionals, which the dereferences in the last return rely on.
    if (!shortOfPoints && (!canSubmit || !pointQuoteToken || !pointQuoteExpiresAt))
        throw StateError(QStringLiteral("This quote cannot authorize a task submission"));
    const PricingTask billed = pricingTaskOf(task);
    PricingOperationRequest::Options options;
    options.type = wireKey(task);
    options.payload = request.scope();
    PricingOperationRequest priced(billed, projectId, options);
    PricingQuote shown;
    shown.task = billed;
    shown.billingTask = billed;
    shown.unitPointsText = QString::number(unitPoints);
    shown.quantity = quantity;
    // Total and payable take the same number: a totalPoints of 30 shows as "30" in both.
    shown.totalPointsText = QString::number(totalPoints);
    shown.payablePointsText = QString::number(totalPoints);
    shown.balance = balance;
    shown.enough = enough;
    // The empty token is never handed out, because authorizePricingSession() turns a session with
    // enough false away before it looks at the expiry or the token.
    if (shortOfPoints)
        return PricingOperationSession(std::move(priced), std::move(shown), request.idempotencyKey(), QString(),
                                       pointQuoteExpiresAt.value_or(TimePoint()));
    return PricingOperationSession(std::move(priced), std::move(shown), request.idempotencyKey(), *pointQuoteToken,
                                   *pointQuoteExpiresAt);
}

QString WorkbenchV2Quote::toString() const {
    return QStringLiteral("WorkbenchV2Quote(projectId: %1, task: %2, totalPoints: %3, canSubmit: %4, credentials: "
                          "redacted)")
        .arg(QString::number(projectId), wireKey(task), QString::number(totalPoints),
             canSubmit ? QStringLiteral("true") : QStringLiteral("false"));
}

QString StyleReferenceQuote::toString() const {
    return QStringLiteral("StyleReferenceQuote(unitPoints: %1, totalPoints: %2, enough: %3, canSubmit: %4, "
                          "expiresAt: %5, credentials: redacted)")
        .arg(QString::number(unitPoints), QString::number(totalPoints),
             enough ? QStringLiteral("true") : QStringLiteral("false"),
             canSubmit ? QStringLiteral("true") : QStringLiteral("false"),
             pointQuoteExpiresAt ? formatUtcIso8601(*pointQuoteExpiresAt) : QStringLiteral("null"));
}

} // namespace mz
