/*
 * Checks a priced session when it is built and renders the pricing records as text. A session's
 * text includes its request and quote, but key and token are replaced by a fixed word.
 */
#include "PricingOperationSession.h"

#include "core/async/UtcTime.h"
#include "core/result/Exceptions.h"

namespace mz {

QString PricingQuote::toString() const {
    return QStringLiteral("PricingQuote(task: %1, billingTask: %2, unitPoints: %3, quantity: %4, totalPoints: %5, "
                          "payablePoints: %6, unit: %7, balance: %8, enough: %9)")
        .arg(mz::toString(task), mz::toString(billingTask), unitPointsText, QString::number(quantity), totalPointsText,
             payablePointsText, unit, QString::number(balance),
             enough ? QStringLiteral("true") : QStringLiteral("false"));
}

// Trimming happens in the initializers, so the checks see the stored values and a key of spaces
// counts as blank. The checks read the members because request and quote have already been moved
// from. An empty token passes only with a quote whose enough is false.
PricingOperationSession::PricingOperationSession(PricingOperationRequest request, PricingQuote quote,
                                                 QString idempotencyKey, QString pointQuoteToken, TimePoint expiresAt)
    : m_request(std::move(request)), m_quote(std::move(quote)), m_idempotencyKey(idempotencyKey.trimmed()),
      m_pointQuoteToken(pointQuoteToken.trimmed()), m_expiresAt(expiresAt) {
    if (m_idempotencyKey.isEmpty())
        throw ArgumentError(QStringLiteral("must not be blank"), QStringLiteral("idempotencyKey"));
    if (m_pointQuoteToken.isEmpty() && m_quote.enough)
        throw ArgumentError(QStringLiteral("must not be blank"), QStringLiteral("pointQuoteToken"));
    if (m_quote.task != m_request.task())
        throw ArgumentError(QStringLiteral("Quote task must match its request"));
}

QString PricingOperationSession::toString() const {
    return QStringLiteral("PricingOperationSession(request: %1, quote: %2, credentials: redacted, expiresAt: %3)")
        .arg(m_request.toString(), m_quote.toString(), formatUtcIso8601(m_expiresAt));
}

QString PricingOperationAuthorization::toString() const {
    return QStringLiteral("PricingOperationAuthorization(task: %1, credentials: redacted)").arg(pricingTaskName(task));
}

// The authorization is printed through its own toString, which keeps its key and token out of this
// text too.
QString PricingConfirmation::toString() const {
    return QStringLiteral("PricingConfirmation(authorization: %1, message: %2, needsRecharge: %3)")
        .arg(authorization ? authorization->toString() : QStringLiteral("null"),
             message.value_or(QStringLiteral("null")),
             needsRecharge ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace mz
