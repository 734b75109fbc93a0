/*
 * Turns revocation outcomes into text and builds the exception that carries a failed revocation's
 * first error, its outcome and an optional stack trace.
 */
#include "features/account/session/AuthSessionRevocationException.h"

namespace mz {

QString toString(AuthSessionRevocationOutcome outcome) {
    switch (outcome) {
    case AuthSessionRevocationOutcome::revokedDurably:
        return QStringLiteral("AuthSessionRevocationOutcome.revokedDurably");
    case AuthSessionRevocationOutcome::revokedProcessOnly:
        return QStringLiteral("AuthSessionRevocationOutcome.revokedProcessOnly");
    case AuthSessionRevocationOutcome::stale:
        return QStringLiteral("AuthSessionRevocationOutcome.stale");
    }
    // Reached just for a value outside the enumerators; the result is a null string.
    return {};
}

namespace {
// Both arguments go into one arg call, so a "%1" inside the cause text is not substituted again.
QString textOf(std::exception_ptr cause, AuthSessionRevocationOutcome outcome) {
    return QStringLiteral("AuthSessionRevocationException(outcome: %1, cause: %2)")
        .arg(mz::toString(outcome), describeException(cause));
}
} // namespace

// The base class is initialised first, so textOf reads the cause before it is moved into the
// member.
AuthSessionRevocationException::AuthSessionRevocationException(std::exception_ptr cause,
                                                               AuthSessionRevocationOutcome outcome,
                                                               std::optional<QString> stackTrace)
    : Exception(textOf(cause, outcome)), m_cause(std::move(cause)), m_outcome(outcome),
      m_stackTrace(std::move(stackTrace)) {}

QString AuthSessionRevocationException::toString() const {
    return message();
}

} // namespace mz
